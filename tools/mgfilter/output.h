// The lines the tool prints.
#pragma once
#include <string>

#include "mgfilter/flowrecord.h"

namespace mgfilter {

// "PROTO SRC > DST VERDICT REASON HOST", without the line end:
// "tcp 10.0.0.2:50000 > 93.184.216.34:443 block adult www.pornhub.com".
std::string FlowLine(const FlowRecord& r);
// "VERDICT REASON NAME", without the line end.
std::string NameLine(const FlowRecord& r, const std::string& name);

// "allow" or "block"; the reason's name or "-"; a field that is never
// empty and holds no blank or control byte ("-" for none).
const char* VerdictWord(const FlowRecord& r);
const char* ReasonWord(const FlowRecord& r);
std::string Field(const std::string& text);

}  // namespace mgfilter
