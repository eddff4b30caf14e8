/*
 * Ends the program's overlapped socket operations that were handed to the next provider. Each Op
 * sits in the global op set, and whichever of the completion-port worker or the thread-pool wait
 * callback removes it first through TakeOp runs CompleteFromLower. That reads the next provider's
 * result, turns back answers to rewritten lookups, and gives a receive that was cancelled for a
 * datagram of ours that datagram. Finish then writes the result into the program's OVERLAPPED and
 * tells the program, and FreeOp gives back the socket reference and one hold of the Op. The port
 * and its single worker thread are made once per process, on first need.
 */
#include "quorvane/overlapped.h"

#include <new>

namespace quorvane {

namespace {

// The values a completion routine needs, copied out of the Op so the routine can run after FreeOp
// has released it.
struct ApcCall {
  LPWSAOVERLAPPED_COMPLETION_ROUTINE routine;
  DWORD error, bytes, flags;
  LPWSAOVERLAPPED app;
};

// Copies the values out and deletes the ApcCall before calling the routine.
void CALLBACK RunApc(DWORD_PTR context) {
  ApcCall* c = reinterpret_cast<ApcCall*>(context);
  LPWSAOVERLAPPED_COMPLETION_ROUTINE routine = c->routine;
  DWORD error = c->error, bytes = c->bytes, flags = c->flags;
  LPWSAOVERLAPPED app = c->app;
  delete c;
  routine(error, bytes, app, flags);
}

DWORD WINAPI PortWorker(void*) {
  for (;;) {
    DWORD bytes = 0;
    ULONG_PTR key = 0;
    OVERLAPPED* ov = nullptr;
    BOOL ok = GetQueuedCompletionStatus(G().port, &bytes, &key, &ov, INFINITE);
    // No packet was dequeued; a failure other than a timeout sleeps 10 ms so the loop does not
    // spin.
    if (!ov) {
      if (!ok && GetLastError() != WAIT_TIMEOUT) Sleep(10);
      continue;
    }
    // Only packets of our own operations are touched.
    Op* op = CONTAINING_RECORD(reinterpret_cast<WSAOVERLAPPED*>(ov), Op, ov);
    // Only the caller that removes the Op from the set completes it, so a second notice for the
    // same Op is dropped here.
    if (!TakeOp(op)) continue;
    try {
      CompleteFromLower(op, ok != FALSE);
    } catch (...) {
    }
  }
  return 0;
}

bool EnsurePort() {
  Globals& g = G();
  for (;;) {
    // The exchange from 0 to 1 claims the creation; other callers spin with Sleep(0) until the
    // state becomes 2 or 3.
    LONG st = InterlockedCompareExchange(&g.portState, 1, 0);
    if (st == 2) return true;
    if (st == 3) return false;
    if (st == 1) {
      Sleep(0);
      continue;
    }
    // One worker thread serves the whole process, so the port allows one concurrent thread.
    HANDLE port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    HANDLE t = port ? CreateThread(nullptr, 64 * 1024, &PortWorker, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr)
                    : nullptr;
    if (!t) {
      if (port) CloseHandle(port);
      // A failure is kept: every later call returns false at once.
      InterlockedExchange(&g.portState, 3);
      return false;
    }
    g.port = port;
    CloseHandle(t);
    InterlockedExchange(&g.portState, 2);
    return true;
  }
}

// Either code counts as a cancel.
bool Aborted(int err) { return err == WSA_OPERATION_ABORTED || err == ERROR_OPERATION_ABORTED; }

}  // namespace

void CALLBACK WaitDone(void* context, BOOLEAN) {
  Op* op = static_cast<Op*>(context);
  // PortWorker may already have taken this Op, and only one of the two may complete it.
  if (!TakeOp(op)) return;
  try {
    CompleteFromLower(op, true);
  } catch (...) {
  }
}

bool TakeOp(Op* op) {
  Globals& g = G();
  AcquireSRWLockExclusive(&g.lock);
  bool had = g.ops.erase(op) != 0;
  ReleaseSRWLockExclusive(&g.lock);
  return had;
}

void DropOp(Op* op) {
  // The Op is deleted only when its last hold goes: holds is 2 while a thread-pool wait may still
  // run.
  if (InterlockedDecrement(&op->holds) != 0) return;
  if (op->wait) UnregisterWait(op->wait);
  if (op->ov.hEvent) CloseHandle(op->ov.hEvent);
  delete op;
}

void FreeOp(Op* op) {
  SockPtr sk;
  sk.swap(op->sock);
  InterlockedDecrement(&G().liveOps);
  ReleaseRef(sk.get());
  DropOp(op);
}

// Taken under sk->lock, the lock InjectDatagram holds while it picks a listed receive and cancels
// it.
void ListReceive(Op* op) {
  Sock* sk = op->sock.get();
  AcquireSRWLockExclusive(&sk->lock);
  try {
    sk->receives.push_back(op);
  } catch (...) {
    op->target.reset();  // answered by the network alone
  }
  ReleaseSRWLockExclusive(&sk->lock);
}

void UnlistReceive(Op* op) {
  Sock* sk = op->sock.get();
  AcquireSRWLockExclusive(&sk->lock);
  for (size_t i = 0; i < sk->receives.size(); ++i)
    if (sk->receives[i] == op) {
      sk->receives.erase(sk->receives.begin() + static_cast<long>(i));
      break;
    }
  ReleaseSRWLockExclusive(&sk->lock);
}

// Tells the program that its operation ended: the result goes into its
// OVERLAPPED (our WSPGetOverlappedResult reads it from there), then its
// completion routine is queued, or its event or completion port told.
void Finish(Op* op, DWORD error, DWORD bytes, DWORD flags) {
  LPWSAOVERLAPPED app = op->app;
  // Read first: once Internal tells the end, the program may free its OVERLAPPED.
  const HANDLE event = app->hEvent;
  app->InternalHigh = bytes;
  app->Offset = flags;
  app->OffsetHigh = error;
  // The result fields must be visible before Internal tells the end, because the program may read
  // them as soon as it sees it.
  MemoryBarrier();
  app->Internal = error;
  int err = 0;
  if (op->routine) {
    // The ApcCall is deleted when queuing fails; when the allocation fails, the routine is not
    // called.
    ApcCall* c = new (std::nothrow) ApcCall{op->routine, error, bytes, flags, app};
    if (c && (!G().upcalls.lpWPUQueueApc ||
              G().upcalls.lpWPUQueueApc(&op->thread, &RunApc, reinterpret_cast<DWORD_PTR>(c), &err) != 0))
      delete c;
  } else if (G().complete) {
    G().complete(op->sock->self, app, error, bytes, &err);
  } else if (event) {
    SetEvent(event);
  }
  FreeOp(op);
}

void CompleteFromLower(Op* op, bool portOk) {
  Sock* sk = op->sock.get();
  DWORD bytes = 0, flags = 0;
  int err = 0;
  if (sk->next->table.lpWSPGetOverlappedResult(sk->lower, &op->ov, &bytes, FALSE, &flags, &err)) {
    err = 0;
  } else {
    // A failure with no code, or with WSAENOTSOCK, becomes WSAENOTSOCK when the port packet
    // reported success and an abort otherwise; a result that is still incomplete also counts as an
    // abort.
    if (err == 0 || err == WSAENOTSOCK) err = portOk ? WSAENOTSOCK : WSA_OPERATION_ABORTED;
    if (err == WSA_IO_INCOMPLETE) err = WSA_OPERATION_ABORTED;
  }
  // A success that reports 0 bytes falls back to the count the next provider left in InternalHigh.
  if (!err && bytes == 0) bytes = static_cast<DWORD>(op->ov.InternalHigh);
  if (!err && op->reportBytes) bytes = op->reportBytes;  // the program's own count, not that of our bytes
  if (op->target && !err && sk->awaiting) {
    // An answer to a lookup that went out rewritten is turned back first.
    ReceiveTarget* t = op->target.get();
    int error = 0;
    if (t->msg) {
      TurnBackAnswer(sk, t->msg->lpBuffers, t->msg->dwBufferCount, &bytes, &flags, &error);
    } else {
      TurnBackAnswer(sk, t->bufs.data(), static_cast<DWORD>(t->bufs.size()), &bytes, &flags, &error);
    }
    err = error;
  }
  if (op->target) {
    UnlistReceive(op);
    std::unique_ptr<Injected> answer = std::move(op->answer);
    // Only an abort means our cancel landed; any other end means the network's data came first.
    if (answer && Aborted(err)) {
      // Cancelled for a datagram of ours: the program gets it instead.
      int error = 0;
      const DWORD n = FillTarget(op->target.get(), *answer, &flags, &error);
      Finish(op, static_cast<DWORD>(error), n, flags);
      return;
    }
    if (answer) {
      // The network answered first: ours waits for the next receive.
      AcquireSRWLockExclusive(&sk->lock);
      sk->datagrams.push_front(std::move(*answer));
      InterlockedExchange(&sk->injected, 1);
      ReleaseSRWLockExclusive(&sk->lock);
      SockPtr keep = op->sock;
      Finish(op, static_cast<DWORD>(err), bytes, flags);
      TellPage(keep.get());
      return;
    }
  }
  Finish(op, static_cast<DWORD>(err), bytes, flags);
}

bool BindToPort(Sock* sk) {
  // Tried once: a second try of a bound handle fails, and an operation told
  // by its event on a bound handle would be told twice (port and event).
  for (;;) {
    // The exchange from 0 to 3 claims the one attempt; others wait until it settles on 1 (bound)
    // or 2 (refused).
    const LONG st = InterlockedCompareExchange(&sk->port, 3, 0);
    if (st == 1) return true;
    if (st == 2) return false;
    if (st == 3) {
      Sleep(0);
      continue;
    }
    bool ok = false;
    {
      // LowerUse holds off the close, so the next provider's handle cannot be closed while it is
      // bound.
      LowerUse use(sk);
      ok = !use.closed() && EnsurePort() &&
           CreateIoCompletionPort(reinterpret_cast<HANDLE>(sk->lower), G().port, 0x51564e, 0) != nullptr;
    }
    InterlockedExchange(&sk->port, ok ? 1 : 2);
    return ok;
  }
}

Op* NewOp(const SockPtr& sk, LPWSAOVERLAPPED app, LPWSAOVERLAPPED_COMPLETION_ROUTINE routine,
          LPWSATHREADID thread) {
  Op* op = new (std::nothrow) Op;
  if (!op) return nullptr;
  memset(&op->ov, 0, sizeof op->ov);
  try {
    op->sock = sk;
  } catch (...) {
    delete op;
    return nullptr;
  }
  op->app = app;
  op->routine = routine;
  if (thread) op->thread = *thread;
  InterlockedIncrement(&sk->refs);
  InterlockedIncrement(&G().liveOps);
  // Marks the program's OVERLAPPED in progress; the reference and liveOps increments here are
  // undone by FreeOp.
  app->Internal = WSS_OPERATION_IN_PROGRESS;
  app->InternalHigh = 0;
  return op;
}

int CompleteNow(const SockPtr& sk, LPWSAOVERLAPPED app, LPWSAOVERLAPPED_COMPLETION_ROUTINE routine,
                LPWSATHREADID thread, DWORD bytes, LPINT lpErrno, DWORD error, DWORD flags) {
  Op* op = NewOp(sk, app, routine, thread);
  if (!op) {
    *lpErrno = WSAENOBUFS;
    return SOCKET_ERROR;
  }
  // The operation ends at once, but the call still reports WSA_IO_PENDING, so the program collects
  // its result the same way as for any overlapped operation.
  Finish(op, error, bytes, flags);
  *lpErrno = WSA_IO_PENDING;
  return SOCKET_ERROR;
}

}  // namespace quorvane
