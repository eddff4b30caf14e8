// The daily time budget of a profile, as its keys stand in the settings
// text: plain functions shared by the control program, the filter library
// and the tools. The keys follow the parent's site lines, where older builds
// pass over them, and are read only where a line begins.
//
//   Enable time budget:1
//   MonBudget:60          minutes for Monday, 0 to 1440; empty: no budget that day
//   ...
//   SunBudget:120
//   Program budget:30|C:\Games\game.exe     a program's own daily minutes, one line each
//   Record visited sites:1
#pragma once
#include <string>
#include <vector>

extern const char kKeyEnableTimeBudget[];  // "Enable time budget:"
extern const char* const kBudgetKeys[7];   // "MonBudget:" .. "SunBudget:", Monday first
extern const char kKeyProgramBudget[];     // "Program budget:"
extern const char kKeyRecordSites[];       // "Record visited sites:"

constexpr int kNoBudget = -1;        // a day without a budget
constexpr int kMaxBudgetMinutes = 1440;

// A program with daily minutes of its own. The path is stored as the
// program page's scan gives it ('|' cannot stand in a Windows path).
struct ProgramBudget {
  int minutes = 0;
  std::string path;
  bool operator==(const ProgramBudget& o) const { return minutes == o.minutes && path == o.path; }
};

struct TimeBudget {
  bool enabled = false;
  int minutes[7] = {kNoBudget, kNoBudget, kNoBudget, kNoBudget, kNoBudget, kNoBudget, kNoBudget};  // Monday first
  std::vector<ProgramBudget> programs;
  // The minutes of a weekday as the engine counts them (0 Sunday .. 6
  // Saturday): kNoBudget when the budget is off or the day has none.
  int MinutesOn(int weekday) const;
};

// A day's value: decimal digits alone, more than 1440 read as 1440 (a
// damaged value never lifts the limit); anything else, empty included, is
// no budget that day.
int ReadBudgetMinutes(const std::string& value);
std::string FormatBudgetMinutes(int minutes);  // "" for kNoBudget

// "30|C:\Games\game.exe": false for a value without minutes, bar or path.
bool ReadProgramBudget(const std::string& value, ProgramBudget* out);
std::string FormatProgramBudget(const ProgramBudget& p);

// The budget and the record switch of one profile's rules text (as
// ProfileRulesText gives it, keys bare).
TimeBudget ReadTimeBudget(const char* profileText);
bool ReadRecordSites(const char* profileText);
