#pragma once
// The process-wide I/O runtime: one io_context per core, each run by a thread
// of its own, started on first use and kept for the whole process. Every
// listener, connection, session writer, silence check and waiting request of
// the core runs on it, so waiting costs memory, not threads.
//
// A connection stays on the context it was accepted on, so its reads, writes
// and handlers run on one thread without hand-offs; connections are spread
// over the contexts in turn. A hub connection carries every frame of an
// instance, so its thread is kept for hub work: every new connection goes to
// a context carrying the fewest hub connections, which spreads the hub
// connections evenly and keeps HTTP connections off a busy hub connection's
// thread while another thread is free of hub work.
//
// No exception thrown by a handler ends a runtime thread or the process. The
// threads catch it where they run the handlers, and end only the work the
// handler belonged to: a connection keeps itself alive in its handlers
// through an OwnerRef, and the owner whose handler an exception unwound is
// handed the exception's text (FaultOwner::OnHandlerFault). An exception in
// a handler without an owner is logged; the thread runs on.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>

#include <exception>
#include <memory>
#include <string_view>
#include <utility>

namespace platform {

// The first context: for listeners, timers and other long-lived work.
boost::asio::io_context& IoContext();

// The executor of the next context in turn, for a new connection or a new
// unit of work that should not pile onto one thread.
boost::asio::any_io_executor NextExecutor();

// Where a new connection of a listener on `owner` runs, as a strand: when
// `owner` is the runtime's, one of its contexts carrying the fewest hub
// connections, in turn among those (a context of one thread is a strand
// already); else a new strand on `owner`.
boost::asio::any_io_executor ConnectionExecutor(const boost::asio::any_io_executor& owner);

// Counts a hub connection on the runtime's context of `executor` for as long
// as it lives; nothing for an executor of another io_context.
class HubConnectionMark {
 public:
  explicit HubConnectionMark(const boost::asio::any_io_executor& executor);
  ~HubConnectionMark();
  HubConnectionMark(const HubConnectionMark&) = delete;
  HubConnectionMark& operator=(const HubConnectionMark&) = delete;

 private:
  int context_ = -1;  // the runtime's context counted, -1 for none
};

// Whether the calling thread is one of the runtime's threads.
bool OnIoThread();

// Work whose handlers run on the runtime's threads and that ends on its own
// when one of them throws: a connection.
class FaultOwner {
 public:
  // Called on the thread that caught the exception, after the handler has
  // unwound: logs one line with the owner's component tag and ends the owner
  // (closes its connection, or closes its session the usual way). What it
  // throws itself is dropped.
  virtual void OnHandlerFault(std::string_view what) = 0;
  virtual ~FaultOwner() = default;
};

// Runs `io` on the calling thread until it runs out of work, catching every
// exception a handler throws as described above. The runtime's threads run
// their contexts through it.
void RunHandlers(boost::asio::io_context& io);

namespace detail {
// Remembers the owner whose handler an exception is unwinding, for the
// catch in RunHandlers; the first one noted counts. Code that catches an
// exception itself therefore lets none unwind an OwnerRef: it checks what
// may throw before it hands a handler to an operation.
void NoteUnwoundOwner(std::shared_ptr<FaultOwner> owner) noexcept;
}  // namespace detail

// A strong reference that a handler holds to its owner, used like the
// shared_ptr it wraps. When an exception destroys the handler, the reference
// notes its owner, so that the runtime ends that owner and nothing else.
template <class Owner>
class OwnerRef {
 public:
  explicit OwnerRef(std::shared_ptr<Owner> owner) noexcept
      : owner_(std::move(owner)), exceptions_(std::uncaught_exceptions()) {}
  OwnerRef(const OwnerRef& other) noexcept : owner_(other.owner_), exceptions_(std::uncaught_exceptions()) {}
  OwnerRef(OwnerRef&& other) noexcept
      : owner_(std::move(other.owner_)), exceptions_(std::uncaught_exceptions()) {}
  OwnerRef& operator=(const OwnerRef&) = delete;
  OwnerRef& operator=(OwnerRef&&) = delete;
  ~OwnerRef() {
    if (owner_ && std::uncaught_exceptions() > exceptions_) detail::NoteUnwoundOwner(std::move(owner_));
  }

  Owner* get() const noexcept { return owner_.get(); }
  Owner* operator->() const noexcept { return owner_.get(); }
  Owner& operator*() const noexcept { return *owner_; }
  operator const std::shared_ptr<Owner>&() const noexcept { return owner_; }  // NOLINT: used as the pointer

 private:
  std::shared_ptr<Owner> owner_;
  int exceptions_;  // exceptions in flight when this reference was made
};

}  // namespace platform
