/*
 * Converts protocol messages to and from JSON. Each payload type has a writer that emits one
 * object through json::Writer and a reader that binds its members to keys in json::Fields and
 * reads one value. Envelope helpers handle the id, type, source, target and timestamp members.
 * Encode writes a whole envelope around a payload that is already serialized, while Peek reads
 * only id and type from a frame. Readers leave members untouched when their keys are absent.
 */
#include "types/message.hpp"

#include <chrono>

namespace types {

// Returns true for every type not listed, including an empty or unknown string.
bool IsReplyType(std::string_view type) {
  return type != TypeClientHello && type != TypePing && type != TypeTaskProgress &&
         type != TypeTaskCompleted && type != TypeTaskFailed && type != TypeTaskCancelled;
}

// Adds the five shared keys to the caller's Fields, so they can be combined with other bindings
// before a single read.
void BindEnvelope(json::Fields& fields, std::string& id, std::string& type, std::string& source,
                  std::string& target, std::int64_t& timestamp) {
  fields.Text("id", id).Text("type", type).Text("source", source).Text("target", target).Int("timestamp", timestamp);
}

// Writes members only. The caller must open the object before and close it after, as Encode does
// around the payload.
void WriteEnvelopeHead(json::Writer& out, std::string_view id, std::string_view type,
                       std::string_view source, std::string_view target, std::int64_t timestamp) {
  out.Member("id", id).Member("type", type).Member("source", source).Member("target", target);
  out.Member("timestamp", timestamp);
}

// ---- writing ---------------------------------------------------------------

void WriteJSON(json::Writer& out, const EmptyPayload&) { out.BeginObject().EndObject(); }

void WriteJSON(json::Writer& out, const ClientHelloPayload& p) {
  out.BeginObject();
  out.Member("protocolName", p.ProtocolName).Member("protocolVersion", p.ProtocolVersion);
  out.Member("clientName", p.ClientName).Member("clientVersion", p.ClientVersion);
  out.Member("browser", p.Browser).Member("capabilities", p.Capabilities);
  // Empty or unset optional members are left out. Reading such a payload back leaves them empty.
  if (!p.InstanceID.empty()) out.Member("instanceId", p.InstanceID);
  if (!p.InstanceName.empty()) out.Member("instanceName", p.InstanceName);
  if (p.Incognito) out.Member("incognito", *p.Incognito);
  out.EndObject();
}

void WriteJSON(json::Writer& out, const ServerHelloAckPayload& p) {
  out.BeginObject();
  out.Member("protocolName", p.ProtocolName).Member("protocolVersion", p.ProtocolVersion);
  out.Member("serverName", p.ServerName).Member("serverVersion", p.ServerVersion);
  out.Member("heartbeatIntervalMs", p.HeartbeatIntervalMs);
  out.EndObject();
}

void WriteJSON(json::Writer& out, const TaskProgressEvent& p) {
  out.BeginObject();
  out.Member("taskId", p.TaskID).Member("state", p.State).Member("phase", p.Phase);
  // A non-finite progress is written as null and makes the writer's Finish fail.
  out.Key("progress").Double(p.Progress);
  out.EndObject();
}

void WriteJSON(json::Writer& out, const TaskCompletedEvent& p) {
  out.BeginObject();
  out.Member("taskId", p.TaskID).Member("state", p.State).Member("phase", p.Phase);
  out.Member("resultRef", p.ResultRef);
  out.EndObject();
}

void WriteJSON(json::Writer& out, const TaskFailedEvent& p) {
  out.BeginObject();
  out.Member("taskId", p.TaskID).Member("state", p.State);
  // Phase is left out when empty here and for cancelled tasks, while the completed event always
  // writes it.
  if (!p.Phase.empty()) out.Member("phase", p.Phase);
  out.Member("errorCode", p.ErrorCode).Member("errorMessage", p.ErrorMessage);
  out.EndObject();
}

void WriteJSON(json::Writer& out, const TaskCancelledEvent& p) {
  out.BeginObject();
  out.Member("taskId", p.TaskID).Member("state", p.State);
  if (!p.Phase.empty()) out.Member("phase", p.Phase);
  out.EndObject();
}

// ---- reading ---------------------------------------------------------------

Status ReadJSON(std::string_view value, EmptyPayload&) { return json::Fields().ReadFrom(value); }

// Capabilities binds as a list of texts and incognito as a flag. Null clears an optional flag, as
// the Fields tests show.
Status ReadJSON(std::string_view value, ClientHelloPayload& p) {
  json::Fields fields;
  fields.Text("protocolName", p.ProtocolName).Text("protocolVersion", p.ProtocolVersion);
  fields.Text("clientName", p.ClientName).Text("clientVersion", p.ClientVersion);
  fields.Text("browser", p.Browser).Texts("capabilities", p.Capabilities);
  fields.Text("instanceId", p.InstanceID).Text("instanceName", p.InstanceName);
  fields.Flag("incognito", p.Incognito);
  return fields.ReadFrom(value);
}

Status ReadJSON(std::string_view value, ServerHelloAckPayload& p) {
  json::Fields fields;
  fields.Text("protocolName", p.ProtocolName).Text("protocolVersion", p.ProtocolVersion);
  fields.Text("serverName", p.ServerName).Text("serverVersion", p.ServerVersion);
  // The heartbeat interval binds as an int, so a fraction, exponent or overflowing value fails the
  // read.
  fields.Int("heartbeatIntervalMs", p.HeartbeatIntervalMs);
  return fields.ReadFrom(value);
}

Status ReadJSON(std::string_view value, TaskProgressEvent& p) {
  json::Fields fields;
  fields.Text("taskId", p.TaskID).Text("state", p.State).Text("phase", p.Phase);
  fields.Number("progress", p.Progress);
  return fields.ReadFrom(value);
}

Status ReadJSON(std::string_view value, TaskCompletedEvent& p) {
  json::Fields fields;
  fields.Text("taskId", p.TaskID).Text("state", p.State).Text("phase", p.Phase);
  fields.Text("resultRef", p.ResultRef);
  return fields.ReadFrom(value);
}

Status ReadJSON(std::string_view value, TaskFailedEvent& p) {
  json::Fields fields;
  fields.Text("taskId", p.TaskID).Text("state", p.State).Text("phase", p.Phase);
  fields.Text("errorCode", p.ErrorCode).Text("errorMessage", p.ErrorMessage);
  return fields.ReadFrom(value);
}

Status ReadJSON(std::string_view value, TaskCancelledEvent& p) {
  json::Fields fields;
  fields.Text("taskId", p.TaskID).Text("state", p.State).Text("phase", p.Phase);
  return fields.ReadFrom(value);
}

// ---- envelopes -------------------------------------------------------------

Result<std::string> Encode(const RawMessage& message) {
  // The payload goes through Raw, so an empty payload is written as null. Finish returns an error
  // instead of text if any write recorded one.
  json::Writer out;
  out.BeginObject();
  WriteEnvelopeHead(out, message.ID, message.Type, message.Source, message.Target, message.Timestamp);
  out.Key("payload").Raw(message.Payload);
  out.EndObject();
  return std::move(out).Finish();
}

// Only id and type are bound, and every other member, including the payload, is skipped. The frame
// must still be one object with nothing after it, or Decode fails.
Result<PeekMessage> Peek(std::string_view frame) {
  PeekMessage peek;
  json::Fields fields;
  fields.Text("id", peek.ID).Text("type", peek.Type);
  if (Status failure = json::Decode(frame, fields)) return *failure;
  return peek;
}

std::int64_t NowMillis() {
  using namespace std::chrono;
  // Uses the wall clock, so values can step back or forward when the system time changes.
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace types
