// The service's named pipe, \\.\pipe\MossgraveSvc: any signed-in account may
// connect and send requests (request.h); each is answered by the handler
// of its verb with the account of the program that sent it, so that a
// handler decides by who asks, never by what the request claims.
#pragma once
#include <windows.h>

#include <functional>
#include <map>
#include <string>
#include <thread>

#include "service/request.h"

namespace mgsvc {

extern const wchar_t kRequestPipeName[];

class CRequestServer {
 public:
  // The asking program's account (a SID's text) and its request.
  using Handler = std::function<Reply(const std::string& callerSid, const Request& request)>;

  CRequestServer();
  ~CRequestServer();
  CRequestServer(const CRequestServer&) = delete;
  CRequestServer& operator=(const CRequestServer&) = delete;

  // Before Start. "ping" and "grant" (grantdesk.h) are answered from the start.
  void On(const std::string& verb, Handler handler);
  bool Start();
  void Stop();

 private:
  void Run();
  void Serve(HANDLE pipe);

  std::map<std::string, Handler> handlers_;
  HANDLE stop_ = nullptr;
  std::thread thread_;
};

}  // namespace mgsvc
