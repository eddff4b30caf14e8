/*
 * Runs the filtering resolver for the service and keeps it fed with settings, lists, the account
 * and upstream servers. Start opens the listening server. Update builds a new engine only when the
 * settings or list inputs differ, and reuses the loaded lists when only the settings changed.
 * Apply then hands the server its engine, account and upstreams, and starts the serving thread
 * once an engine exists. UpstreamsBesides compares normalized endpoints, so an upstream that is
 * one of our listen addresses, however it is spelled, is dropped.
 */
#include "service/resolverhost.h"

#include <windows.h>

#include <algorithm>
#include <thread>

#include "filter/engine.h"
#include "filter/listimage.h"
#include "resolver/resolverserver.h"
#include "service/recordkey.h"
#include "service/serverlist.h"
#include "service/servicelog.h"

namespace mgsvc {
namespace {

std::string Joined(const std::vector<std::string>& items) {
  std::string out;
  for (const std::string& s : items) out += (out.empty() ? "" : ", ") + s;
  return out;
}

std::vector<std::string> Normalized(const std::vector<std::string>& endpoints) {
  std::vector<std::string> out;
  for (const std::string& e : endpoints) {
    const std::vector<std::string> one = ParseEndpointList(e.data(), e.size(), 53);
    out.push_back(one.size() == 1 ? one[0] : e);
  }
  return out;
}

std::string WindowsDirectory() {
  wchar_t win[MAX_PATH] = {};
  const UINT n = GetSystemWindowsDirectoryW(win, MAX_PATH);
  // A zero return is a failure, and n >= MAX_PATH means the buffer was too small. Both give an
  // empty path.
  return n > 0 && n < MAX_PATH ? Utf8FromWide(std::wstring(win, n)) : std::string();
}

// The filtering resolver on a thread of its own; its engine made again only
// when the settings or the lists changed, the lists kept across saves.
class CFilterResolver : public IResolverHost {
 public:
  ~CFilterResolver() override { Stop(); }

  bool Start(const std::vector<std::string>& listen) override {
    if (server_) return true;
    listen_ = listen;
    qv::ResolverConfig config;
    config.listen = listen;
    config.account = inputs_.userSid;
    std::unique_ptr<qv::ResolverServer> server(new qv::ResolverServer(config));
    std::string error;
    if (!server->Open(&error)) {
      // Nothing of ours is set on the interfaces then: they keep their servers.
      if (error != lastError_) LogResolverState(true, "The resolver cannot listen: " + error);
      lastError_ = error;
      return false;
    }
    lastError_.clear();
    server_ = std::move(server);
    LogResolverState(false, "The resolver listens on " + Joined(listen));
    Apply(true);
    return true;
  }

  void Update(const ResolverInputs& inputs) override {
    // Before the first engine exists, both flags are true.
    const bool engineChanged = !engine_ || inputs.settings != inputs_.settings ||
                               inputs.listImage != inputs_.listImage || inputs.listDirectory != inputs_.listDirectory;
    const bool listsChanged = !engine_ || inputs.listImage != inputs_.listImage ||
                              inputs.listDirectory != inputs_.listDirectory;
    inputs_ = inputs;
    if (engineChanged) {
      qv::Environment env;
      env.windowsDirectory = WindowsDirectory();
      env.listDirectory = inputs.listDirectory;
      env.listImage = inputs.listImage;
      const size_t cut = inputs.listDirectory.find_last_of('\\');
      if (cut != std::string::npos) env.controlProgram = inputs.listDirectory.substr(0, cut) + "\\Mossgrave.exe";
      auto engine = std::make_shared<qv::Engine>();
      // listsChanged is false only when engine_ already exists, so its lists can be carried over
      // instead of loaded again.
      if (!listsChanged) engine->SetLists(engine_->Lists());
      engine->Load(inputs.settings.empty() ? nullptr : inputs.settings.c_str(), env);
      engine_ = engine;
    }
    Apply(engineChanged);
  }

  bool Listening() const override { return server_ != nullptr; }

  void Stop() override {
    if (!server_) return;
    server_->Stop();
    if (loop_.joinable()) loop_.join();
    server_.reset();
    upstreams_.clear();
  }

 private:
  // The inputs to the resolver; the engine only when it is new.
  void Apply(bool engine) {
    if (!server_) return;
    if (engine && engine_) server_->SetEngine(engine_);
    server_->SetAccount(inputs_.userSid);
    const std::vector<std::string> upstreams = UpstreamsBesides(inputs_.upstreams, listen_);
    // Upstreams are also pushed before the loop starts, so the first Apply sets them even when the
    // list equals the empty upstreams_.
    if (upstreams != upstreams_ || !loop_.joinable()) {
      std::string error;
      if (server_->SetUpstreams(upstreams, &error)) {
        upstreams_ = upstreams;
        LogResolverState(false, "The resolver listens on " + Joined(listen_) + " and asks " +
                                    (upstreams.empty() ? std::string("no server") : Joined(upstreams)));
      } else {
        LogEvent(true, "An upstream server the resolver cannot use: " + error);
      }
    }
    // Served only once the rules are in: a lookup that comes before waits
    // in the socket rather than going upstream unjudged.
    if (engine_ && !loop_.joinable()) loop_ = std::thread([this] { server_->Run(); });
  }

  std::vector<std::string> listen_;
  std::unique_ptr<qv::ResolverServer> server_;
  std::thread loop_;
  ResolverInputs inputs_;
  std::shared_ptr<qv::Engine> engine_;
  std::vector<std::string> upstreams_;
  std::string lastError_;
};

}  // namespace

std::vector<std::string> UpstreamsBesides(const std::vector<std::string>& upstreams,
                                          const std::vector<std::string>& listen) {
  // Both sides are normalized the same way. An upstream "[::1]" is then dropped when we listen on
  // "[::1]:53". A repeat is dropped too, so the first occurrence keeps its order.
  const std::vector<std::string> ours = Normalized(listen);
  std::vector<std::string> out;
  for (const std::string& u : Normalized(upstreams))
    if (std::find(ours.begin(), ours.end(), u) == ours.end() && std::find(out.begin(), out.end(), u) == out.end())
      out.push_back(u);
  return out;
}

std::unique_ptr<IResolverHost> MakeResolverHost() { return std::unique_ptr<IResolverHost>(new CFilterResolver); }

}  // namespace mgsvc
