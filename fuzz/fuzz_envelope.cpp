// The hub's frame readers on arbitrary bytes: the first-pass peek, and the
// full envelope with the hello payload and with each of the four task
// events. A frame that reads is written back and read again: the second
// writing must equal the first, and the peek must agree with the full read.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_support.hpp"
#include "types/message.hpp"

namespace {

using fuzzing::Require;

template <class Payload>
void ReadAs(std::string_view frame, const types::Result<types::PeekMessage>& peek) {
  types::Result<types::Message<Payload>> message = types::DecodeMessage<Payload>(frame);
  if (!message) return;
  Require(peek.ok(), "a frame that reads in full also peeks");
  Require(peek->ID == message->ID && peek->Type == message->Type, "peek and full read agree on id and type");

  types::Result<std::string> written = types::Encode(*message);
  Require(written.ok(), "a read message can be written");
  types::Result<types::Message<Payload>> again = types::DecodeMessage<Payload>(*written);
  Require(again.ok(), "a written message reads back");
  types::Result<std::string> rewritten = types::Encode(*again);
  Require(rewritten.ok() && *rewritten == *written, "writing, reading and writing again is stable");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view frame = fuzzing::AsText(data, size);
  const types::Result<types::PeekMessage> peek = types::Peek(frame);
  if (peek) (void)types::IsReplyType(peek->Type);
  ReadAs<types::ClientHelloPayload>(frame, peek);
  ReadAs<types::TaskProgressEvent>(frame, peek);
  ReadAs<types::TaskCompletedEvent>(frame, peek);
  ReadAs<types::TaskFailedEvent>(frame, peek);
  ReadAs<types::TaskCancelledEvent>(frame, peek);
  return 0;
}
