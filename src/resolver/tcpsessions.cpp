// DNS over TCP (RFC 7766): clients' connections to the resolver, and the
// lookups asked again of an upstream server over TCP when its UDP answer
// was cut short. Each message follows its length in two bytes.
#include <cstring>

#include "resolver/serverimpl.h"

namespace qv {

void ResolverServer::Impl::Accept(tcp::acceptor* a) {
  a->async_accept([this, a](const asio::error_code& ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !a->is_open()) return;
    if (!ec) {
      // At the limit the connection heard from longest ago makes room, so
      // that connections held open and silent cannot shut a client out.
      if (tcpClients.size() >= kMaxTcpClients) {
        size_t oldest = tcpClients.size();
        uint64_t oldestMs = UINT64_MAX;
        for (size_t i = 0; i < tcpClients.size(); ++i) {
          auto c = tcpClients[i].lock();
          const uint64_t ms = c ? c->lastMs_ : 0;  // one already gone goes first
          if (ms < oldestMs) oldestMs = ms, oldest = i;
        }
        if (auto c = tcpClients[oldest].lock()) c->Close();
        tcpClients[oldest] = std::move(tcpClients.back());
        tcpClients.pop_back();
      }
      auto conn = std::make_shared<TcpClient>(this, std::move(socket));
      conn->lastMs_ = NowMs();
      tcpClients.push_back(conn);
      WakeSweep();
      conn->Start();
    }
    Accept(a);
  });
}

void TcpClient::ReadLength() {
  auto self = shared_from_this();
  asio::async_read(socket_, asio::buffer(length_), [self](const asio::error_code& ec, size_t) {
    if (ec) return self->Close();
    self->lastMs_ = self->server_->NowMs();
    const size_t length = (size_t{self->length_[0]} << 8) | self->length_[1];
    if (length < kDnsHeaderBytes) return self->Close();
    self->ReadBody(length);
  });
}

void TcpClient::ReadBody(size_t length) {
  body_.resize(length);
  auto self = shared_from_this();
  asio::async_read(socket_, asio::buffer(body_), [self](const asio::error_code& ec, size_t n) {
    if (ec) return self->Close();
    self->lastMs_ = self->server_->NowMs();
    ClientEnd client;
    client.tcp = true;
    client.conn = self;
    self->server_->OnQuery(self->body_.data(), n, client);
    if (self->socket_.is_open()) self->ReadLength();
  });
}

void TcpClient::Write(std::string answer) {
  if (!socket_.is_open() || answer.size() > kMaxDnsMessage) return;
  // A client that asks and never reads would have its answers pile up here.
  if (out_.size() >= kMaxQueuedAnswers) return Close();
  std::string framed;
  framed.reserve(answer.size() + 2);
  framed += static_cast<char>(answer.size() >> 8);
  framed += static_cast<char>(answer.size() & 0xff);
  framed += answer;
  out_.push_back(std::move(framed));
  if (!writing_) WriteNext();
}

void TcpClient::WriteNext() {
  if (out_.empty()) {
    writing_ = false;
    return;
  }
  writing_ = true;
  auto self = shared_from_this();
  asio::async_write(socket_, asio::buffer(out_.front()), [self](const asio::error_code& ec, size_t) {
    // Closed meanwhile (the client hung up, or was let go): what was queued is gone.
    if (ec || !self->socket_.is_open()) {
      self->writing_ = false;
      self->out_.clear();
      return self->Close();
    }
    self->lastMs_ = self->server_->NowMs();
    self->out_.pop_front();
    self->WriteNext();
  });
}

void TcpClient::Close() {
  asio::error_code ec;
  socket_.close(ec);
  // The answer being written stays until its handler has run: the write
  // may have finished already, its handler waiting in the loop.
  out_.erase(writing_ && !out_.empty() ? out_.begin() + 1 : out_.begin(), out_.end());
}

void ResolverServer::Impl::AskOverTcp(uint64_t token) {
  auto found = requests.find(token);
  if (found == requests.end()) return;
  Request& r = found->second;
  r.overTcp = std::make_shared<TcpUpstream>(this, token);
  r.overTcp->Start(tcp::endpoint(r.sentTo.address(), r.sentTo.port()), r.upstream);  // the one that answered
}

void ResolverServer::Impl::OnTcpUpstreamAnswer(uint64_t token, const std::vector<uint8_t>& message) {
  auto found = requests.find(token);
  if (found == requests.end()) return;
  Request& r = found->second;
  UpstreamAnswer a;
  ClientQuery sent;
  ReadClientQuery(reinterpret_cast<const uint8_t*>(r.upstream.data()), r.upstream.size(), &sent);
  if (!ReadUpstreamAnswer(message.data(), message.size(), &a) || a.id != r.sentId || !a.question.SameAs(sent.question))
    return OnTcpUpstreamFailed(token);
  r.overTcp.reset();
  OnUpstreamAnswer(token, message.data(), message.size(), a, true);
}

void ResolverServer::Impl::OnTcpUpstreamFailed(uint64_t token) {
  auto found = requests.find(token);
  if (found == requests.end()) return;
  Request& r = found->second;
  r.overTcp.reset();
  // The cut answer is what there is: the client may ask over TCP itself.
  std::string cut(r.cutAnswer);
  r.cutAnswer.clear();
  UpstreamAnswer a;
  if (cut.empty() || !ReadUpstreamAnswer(reinterpret_cast<const uint8_t*>(cut.data()), cut.size(), &a))
    return Fail(token);
  ClientQuery q;
  ReadClientQuery(reinterpret_cast<const uint8_t*>(r.query.data()), r.query.size(), &q);
  Finish(found, AnswerForQuery(reinterpret_cast<const uint8_t*>(cut.data()), cut.size(), nullptr, 0, 0,
                               reinterpret_cast<const uint8_t*>(r.query.data()), r.query.size(), q));
}

void TcpUpstream::Start(const tcp::endpoint& to, std::string_view query) {
  out_.reserve(query.size() + 2);
  out_ += static_cast<char>(query.size() >> 8);
  out_ += static_cast<char>(query.size() & 0xff);
  out_ += query;
  auto self = shared_from_this();
  socket_.async_connect(to, [self](const asio::error_code& ec) {
    if (self->done_) return;
    if (ec) return self->server_->OnTcpUpstreamFailed(self->token_);
    asio::async_write(self->socket_, asio::buffer(self->out_), [self](const asio::error_code& ec, size_t) {
      if (self->done_) return;
      if (ec) return self->server_->OnTcpUpstreamFailed(self->token_);
      asio::async_read(self->socket_, asio::buffer(self->length_), [self](const asio::error_code& ec, size_t) {
        if (self->done_) return;
        const size_t length = (size_t{self->length_[0]} << 8) | self->length_[1];
        if (ec || length < kDnsHeaderBytes) return self->server_->OnTcpUpstreamFailed(self->token_);
        self->body_.resize(length);
        asio::async_read(self->socket_, asio::buffer(self->body_), [self](const asio::error_code& ec, size_t) {
          if (self->done_) return;
          self->done_ = true;
          asio::error_code ignored;
          self->socket_.close(ignored);
          if (ec) return self->server_->OnTcpUpstreamFailed(self->token_);
          self->server_->OnTcpUpstreamAnswer(self->token_, self->body_);
        });
      });
    });
  });
}

void TcpUpstream::Close() {
  done_ = true;
  asio::error_code ec;
  socket_.close(ec);
}

}  // namespace qv
