#pragma once
// The process-wide I/O runtime: one io_context per core, each run by a thread
// of its own, started on first use and kept for the whole process. Every
// listener, connection, session writer, silence check and waiting request of
// the core runs on it, so waiting costs memory, not threads.
//
// A connection stays on the context it was accepted on, so its reads, writes
// and handlers run on one thread without hand-offs; connections are spread
// over the contexts in turn.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/io_context.hpp>

namespace platform {

// The first context: for listeners, timers and other long-lived work.
boost::asio::io_context& IoContext();

// The executor of the next context in turn, for a new connection or a new
// unit of work that should not pile onto one thread.
boost::asio::any_io_executor NextExecutor();

// Where a new connection of a listener on `owner` runs, as a strand: the
// runtime's contexts in turn when `owner` is the runtime's (a context of one
// thread is a strand already), else a new strand on `owner`.
boost::asio::any_io_executor ConnectionExecutor(const boost::asio::any_io_executor& owner);

// Whether the calling thread is one of the runtime's threads.
bool OnIoThread();

}  // namespace platform
