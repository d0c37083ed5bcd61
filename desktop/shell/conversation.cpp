/*
 * Converts each conversation type to its raw text and back through one table, so both directions
 * use the same four pairs.
 */
#include "shell/conversation.hpp"

#include <array>
#include <utility>

namespace orvanta {
namespace {

constexpr std::array<std::pair<ConversationType, const char*>, 4> rawValues{{
    {ConversationType::wrenfold, "wrenfold"},
    {ConversationType::cobaltfin, "cobaltfin"},
    {ConversationType::logs, "logs"},
    {ConversationType::instances, "instances"},
}};

}  // namespace

QString rawValue(ConversationType type) {
  for (const auto& [candidate, text] : rawValues) {
    if (candidate == type) return QString::fromLatin1(text);
  }
  // Reached only for a value outside the four enumerators; the result is an empty string.
  return {};
}

std::optional<ConversationType> conversationTypeFromRawValue(const QString& text) {
  for (const auto& [type, raw] : rawValues) {
    // Matching is exact and case-sensitive, so "Logs" or " logs" give no type.
    if (text == QLatin1String(raw)) return type;
  }
  return std::nullopt;
}

}  // namespace orvanta
