#pragma once
// The process-wide I/O runtime: one io_context served by a fixed pool of
// threads (one per core), started on first use and kept for the whole
// process. Every listener, connection, session writer, silence check and
// waiting request of the core runs on it, so waiting costs memory, not
// threads.

#include <boost/asio/io_context.hpp>

namespace platform {

boost::asio::io_context& IoContext();

// Whether the calling thread is one of the runtime's threads.
bool OnIoThread();

}  // namespace platform
