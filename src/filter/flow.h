// What a flow of traffic needs of the filter: a judge that decides on a
// context, and the pieces of one send as the program handed them over.
// The flows themselves (tcpflow.h, udpflow.h) remember what they have seen
// and decide which bytes to judge when; the library, the replay tool and
// the tests each give them a judge of their own.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "filter/engine.h"

namespace qv {

// One buffer of a send.
struct Piece {
  const uint8_t* data = nullptr;
  size_t length = 0;
};

// Up to max bytes of the pieces, in order, without a copy when the first
// piece holds them all; store keeps a copy otherwise.
const uint8_t* JoinPieces(const Piece* pieces, size_t count, size_t max, std::vector<uint8_t>* store, size_t* length);

class Judge {
 public:
  virtual ~Judge() = default;
  // The verdict for c, whose protocol, remote end, bytes and payload the
  // flow has set; the judge adds the program and the time.
  virtual Verdict Decide(Context& c) = 0;
};

// A judge over an engine with a fixed program and time.
class EngineJudge : public Judge {
 public:
  // rules: whose rules judge (Engine::RulesFor's); null for the default profile's.
  EngineJudge(const Engine* engine, std::string program, const LocalTime& now, const RuleSet* rules = nullptr)
      : engine_(engine), program_(std::move(program)), now_(now), rules_(rules) {}
  Verdict Decide(Context& c) override {
    c.programPath = program_.c_str();
    c.programPathLength = program_.size();
    c.now = now_;
    c.rules = rules_;
    c.usedMinutes = used_;
    c.programUsedMinutes = used_;
    return engine_->Decide(c);
  }
  // The minutes the account (and the program) used that day, for the
  // budget; -1: not known, no budget judged.
  void SetUsedMinutes(int used) { used_ = used; }

 private:
  const Engine* engine_;
  std::string program_;
  LocalTime now_;
  const RuleSet* rules_;
  int used_ = -1;
};

enum class FlowAction {
  kPass,    // the bytes go out
  kRefuse,  // the send fails, as every later one on the flow
  kAnswer,   // the bytes go nowhere; the program receives an answer of ours instead
  kRewrite,  // other bytes go out in their place (a lookup asked as a safe name)
};

struct FlowStep {
  FlowAction action = FlowAction::kPass;
  bool judged = false;  // the judge was asked; verdict holds its answer
  Verdict verdict;
};

}  // namespace qv
