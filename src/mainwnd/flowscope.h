// Marks a flow or a nested dialog of the settings window as open for a scope.
#pragma once

class FlowScope {
 public:
  explicit FlowScope(bool& flag) : m_flag(flag) { m_flag = true; }
  ~FlowScope() { m_flag = false; }
  FlowScope(const FlowScope&) = delete;
  FlowScope& operator=(const FlowScope&) = delete;

 private:
  bool& m_flag;
};
