#include "host/tarnlink_core_manager.hpp"

#include "host/bridge_logger.hpp"
#include "host/instances_fetcher.hpp"
#include "host/json_text_list.hpp"
#include "host/log_text.hpp"
#include "host/utf8_text.hpp"
#include "platform/main_queue.hpp"
#include "platform/settings_store.hpp"
#include "ui/grapheme_text.hpp"

#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <cstring>
#include <tuple>
#include <utility>
#include <vector>

namespace orvanta {
namespace {

constexpr qsizetype rebaseTailLines = 1000;
// The UTF-8 length a core line keeps: with the tag in front and the mark of
// a cut behind, it stays within the logger's bound for a message.
constexpr qsizetype maxCoreLineBytes = BridgeLogger::maxMessageBytes - 64;

// ---- the instance list's JSON ---------------------------------------------------

// Reads the fields of one instance object, keeping the first problem found.
class FieldReader {
public:
  explicit FieldReader(const QJsonObject& object) : object_(object) {}

  QString requiredString(const QString& key) {
    const QJsonValue value = object_.value(key);
    if (!value.isString()) fail(key, QStringLiteral("a string"), value);
    return value.toString();
  }

  std::optional<QString> optionalString(const QString& key) {
    const QJsonValue value = object_.value(key);
    if (value.isUndefined() || value.isNull()) return std::nullopt;
    if (!value.isString()) fail(key, QStringLiteral("a string"), value);
    return value.toString();
  }

  QStringList requiredStringList(const QString& key) {
    const QJsonValue value = object_.value(key);
    QStringList texts;
    const QJsonArray array = value.toArray();
    const bool allTexts =
        value.isArray() && std::all_of(array.begin(), array.end(), [](const QJsonValue& item) { return item.isString(); });
    if (!allTexts) {
      fail(key, QStringLiteral("an array of strings"), value);
      return texts;
    }
    for (const QJsonValue& item : array) texts.append(item.toString());
    return texts;
  }

  bool requiredBool(const QString& key) {
    const QJsonValue value = object_.value(key);
    if (!value.isBool()) fail(key, QStringLiteral("a boolean"), value);
    return value.toBool();
  }

  template <class DecodeDate>
  QDateTime requiredDate(const QString& key, DecodeDate decode) {
    const QString text = requiredString(key);
    if (!error_.isEmpty()) return {};
    const std::optional<QDateTime> date = decode(text);
    if (!date) setError(QStringLiteral("\"%1\": invalid core date text: %2").arg(key, text));
    return date.value_or(QDateTime());
  }

  const QString& error() const { return error_; }

private:
  void fail(const QString& key, const QString& expected, const QJsonValue& found) {
    if (found.isUndefined()) {
      setError(QStringLiteral("\"%1\": key not found").arg(key));
    } else {
      setError(QStringLiteral("\"%1\": expected %2").arg(key, expected));
    }
  }
  void setError(const QString& text) {
    if (error_.isEmpty()) error_ = text;
  }

  const QJsonObject& object_;
  QString error_;
};

// ---- RFC 3339 date-times -------------------------------------------------------

// Reads a fixed number of decimal digits at pos; none when any is missing.
std::optional<int> digitsAt(const QString& text, qsizetype pos, int count) {
  if (pos + count > text.size()) return std::nullopt;
  int value = 0;
  for (int i = 0; i < count; ++i) {
    const QChar c = text[pos + i];
    if (c < QLatin1Char('0') || c > QLatin1Char('9')) return std::nullopt;
    value = value * 10 + (c.unicode() - '0');
  }
  return value;
}

bool charAt(const QString& text, qsizetype pos, char expected) {
  return pos < text.size() && text[pos] == QLatin1Char(expected);
}

// The seconds of the offset at pos ("Z" or "+hh:mm" / "-hh:mm" ending the
// text); none when it is anything else.
std::optional<int> utcOffsetAt(const QString& text, qsizetype pos) {
  if (charAt(text, pos, 'Z')) return pos + 1 == text.size() ? std::optional<int>(0) : std::nullopt;
  const bool ahead = charAt(text, pos, '+');
  if (!ahead && !charAt(text, pos, '-')) return std::nullopt;
  const std::optional<int> hours = digitsAt(text, pos + 1, 2);
  const std::optional<int> minutes = digitsAt(text, pos + 4, 2);
  if (!hours || !charAt(text, pos + 3, ':') || !minutes || pos + 6 != text.size()) return std::nullopt;
  if (*hours > 23 || *minutes > 59) return std::nullopt;
  const int seconds = (*hours * 60 + *minutes) * 60;
  return ahead ? seconds : -seconds;
}

// ---- the log diff -----------------------------------------------------------------

// The largest n such that the last n lines of earlier are the first n lines
// of current; 0 when current does not continue earlier.
qsizetype overlap(const QStringList& earlier, const QStringList& current) {
  if (earlier.isEmpty() || current.isEmpty()) return 0;
  const qsizetype firstStart = std::max<qsizetype>(0, earlier.size() - current.size());
  for (qsizetype start = firstStart; start < earlier.size(); ++start) {
    if (earlier[start] != current.first()) continue;
    if (std::equal(earlier.begin() + start, earlier.end(), current.begin())) return earlier.size() - start;
  }
  return 0;
}

QStringList newestLines(const QStringList& lines, qsizetype count) {
  return lines.size() <= count ? lines : lines.mid(lines.size() - count);
}

}  // namespace

TarnlinkCoreManager::TarnlinkCoreManager()
    : TarnlinkCoreManager(TarnlinkCoreInterface::linked(),
                          [](const QStringList& messages) { BridgeLogger::shared().append(messages); }) {}

TarnlinkCoreManager::TarnlinkCoreManager(TarnlinkCoreInterface& core, LogAppend log)
    : core_(core),
      appendToLog_(std::move(log)),
      stateQueue_(std::make_unique<SerialQueue>("com.tarnlinkmac.tarnlink-state")),
      pollQueue_(std::make_unique<SerialQueue>("com.tarnlinkmac.tarnlink-poll")),
      instancesFetcher_(std::make_shared<InstancesFetcher>(*this)) {}

TarnlinkCoreManager::~TarnlinkCoreManager() {
  instancesFetcher_->cut();  // waits for the fetch a page's background task runs
  closing_ = true;
  logPollTimer_.reset();
  pollQueue_.reset();  // waits for the poll that runs; the rest see closing_
  stateQueue_.reset();
}

void TarnlinkCoreManager::onPollQueue(std::function<void()> work) {
  pollQueue_->async([this, work = std::move(work)] {
    if (!closing_) work();
  });
}

// ---- start, stop, clear -----------------------------------------------------------

void TarnlinkCoreManager::start() {
  StartOutcome outcome;
  // An unreadable settings file reads as the defaults, which must not
  // replace the addresses last saved into the core's file.
  outcome.settingsFileProblem = SettingsStore::fileProblem().value_or(QString());
  const BridgeConfig config = BridgeConfig::load();
  if (!outcome.settingsFileProblem.isEmpty()) {
    outcome.configFileKept = true;
    log(QStringLiteral("[TarnlinkMac] Config file left as it is, the settings file was not read: ") +
        cutOutsideValue(outcome.settingsFileProblem));
  } else if (justStored_ == config) {
    outcome.configFileWritten = true;  // by the Save that asked for this start
  } else {
    outcome.configFileError = saveConfigToCoreConfigFile(config);
    outcome.configFileWritten = outcome.configFileError.isEmpty();
  }
  justStored_.reset();
  if (outcome.configFileWritten) {
    outcome.servedConfig = config;
  } else {
    const std::optional<BridgeConfig> inFile = readCoreConfigFile();
    outcome.servedConfig = inFile.value_or(BridgeConfig::defaults());
    outcome.servedDefaults = !inFile.has_value();
  }

  // The newest core line read: what follows it is this start's own. Work
  // still queued (the catch-up of an earlier start) reads first.
  std::optional<QString> seenBefore;
  pollQueue_->sync([] {});
  stateQueue_->sync([&] { seenBefore = lastSeenCoreLine_; });
  outcome.startResult = core_.start(0, 0);
  if (outcome.startResult != 0 || !outcome.configFileWritten) {
    // The core's own lines (its bind errors, the addresses it listens on)
    // come first: they say what serves.
    QStringList coreLines;
    pollQueue_->sync([&] {
      if (!closing_) coreLines = copyNewCoreLines();
    });
    if (outcome.startResult != 0) {
      log(QStringLiteral("[TarnlinkMac] TarnlinkStart failed with code ") + QString::number(outcome.startResult));
    }
    outcome.listeners = startedListeners(coreLines, seenBefore);
  }
  onPollQueue([this] { catchUpAfterStart(); });
  startLogPolling();
  lastStartOutcome_ = std::move(outcome);
  ++startCount_;
  emit didStart();
}

TarnlinkCoreManager::StoreOutcome TarnlinkCoreManager::storeConfiguration(const BridgeConfig& config) {
  justStored_.reset();
  StoreOutcome outcome = storeSettings(config, appendToLog_,
                                       [this](const BridgeConfig& stored) { return saveConfigToCoreConfigFile(stored); });
  if (outcome.stored) justStored_ = config;
  return outcome;
}

// A failed store puts back what the settings file held before, byte for
// byte (not a configuration the page shows, which may be what the core runs
// in place of the user's), so that the settings and the core's file keep
// agreeing. When even that fails, the settings file may hold the new
// addresses (which the next launch would run) while the core's file and the
// core keep the earlier ones: that is logged and told.
TarnlinkCoreManager::StoreOutcome TarnlinkCoreManager::storeSettings(const BridgeConfig& config, const LogAppend& log,
                                                                    const CoreFileWriter& writeCoreFile) {
  StoreOutcome outcome;
  // Nothing is written to a settings file that cannot be used, or whose
  // content could not be kept to be put back.
  const std::optional<SettingsStore::FileContent> before = SettingsStore::fileContent();
  if (std::optional<QString> problem = SettingsStore::fileProblem(); problem || !before) {
    outcome.settingsFileProblem =
        problem ? std::move(*problem) : SettingsStore::fileName() + QStringLiteral(" could not be read");
    return outcome;
  }
  if (config.save()) {
    outcome.configFileError = writeCoreFile ? writeCoreFile(config) : QString();
    outcome.stored = outcome.configFileError.isEmpty();
  } else {
    outcome.settingsFileProblem = SettingsStore::writeProblem().value_or(QString());
  }
  if (outcome.stored || SettingsStore::putBack(*before)) return outcome;
  outcome.rollbackFailed = true;
  if (log) {
    log({QStringLiteral("[TarnlinkMac] Failed to restore the settings after a failed save: ") +
         cutOutsideValue(SettingsStore::fileName()) +
         QStringLiteral(" may hold the new addresses, while ") + cutOutsideValue(coreConfigFilePath()) +
         QStringLiteral(" and the running service keep the earlier ones")});
  }
  return outcome;
}

QList<TarnlinkCoreManager::Listener> TarnlinkCoreManager::startedListeners(const QStringList& coreLines,
                                                                          const std::optional<QString>& seenBefore) {
  // A core line is its date, its time to the microsecond and the message;
  // an address may hold any character, a line feed too.
  static const QRegularExpression message(QStringLiteral(R"(^\d{4}/\d{2}/\d{2} \d{2}:\d{2}:\d{2}\.\d{6} (.*)$)"),
                                          QRegularExpression::DotMatchesEverythingOption);
  static const QRegularExpression begun(QStringLiteral(R"(^(\[WS\]|\[REST\]) listening on (.*)$)"),
                                        QRegularExpression::DotMatchesEverythingOption);
  const QString hubFailure = QStringLiteral("[WS] address ");
  const QString restFailure = QStringLiteral("[REST] error: ");
  const qsizetype seen = seenBefore ? coreLines.lastIndexOf(*seenBefore) : -1;
  QList<Listener> listeners;
  // Each service begins its listeners one at a time and reports a failure
  // right after the line of the listener it concerns.
  const auto lastOpen = [&](const QString& tag) -> Listener* {
    for (qsizetype i = listeners.size() - 1; i >= 0; --i) {
      if (listeners[i].tag == tag) return listeners[i].listens() ? &listeners[i] : nullptr;
    }
    return nullptr;
  };
  for (qsizetype i = seen + 1; i < coreLines.size(); ++i) {
    const QRegularExpressionMatch line = message.match(coreLines[i]);
    if (!line.hasMatch()) continue;
    const QString text = line.captured(1);
    if (const QRegularExpressionMatch match = begun.match(text); match.hasMatch()) {
      listeners.append({match.captured(1), match.captured(2), {}});
    } else if (text.startsWith(restFailure)) {
      if (Listener* listener = lastOpen(QStringLiteral("[REST]"))) listener->failure = text;
    } else if (text.startsWith(hubFailure)) {
      Listener* listener = lastOpen(QStringLiteral("[WS]"));
      if (listener != nullptr && text.startsWith(hubFailure + listener->address + QStringLiteral(" error: "))) {
        listener->failure = text;
      }
    }
  }
  return listeners;
}

void TarnlinkCoreManager::stop(std::function<void()> completion) {
  stopLogPolling();
  core_.stop();
  runOnMainQueue([completion = std::move(completion)] {
    if (completion) completion();
  });
}

void TarnlinkCoreManager::copyCoreLinesBeforeQuit() {
  stopLogPolling();
  pollQueue_->sync([this] {
    if (!closing_) copyNewCoreLines();
  });
}

// A clear of the front end's log drops no core line: the lines logged since
// the last poll, before or after the clear, are copied by the next poll.
// Where the core can clear its buffer, what it holds is copied first, and
// the whole list after the clear is new.
void TarnlinkCoreManager::clearDisplayedLogs() {
  onPollQueue([this] {
    const TarnlinkCoreInterface::ClearLogsFunction clear = core_.lookUpClearLogs();
    if (clear == nullptr) return;
    copyNewCoreLines();
    clear();
    stateQueue_->sync([this] {
      lastCoreLogSnapshot_.clear();
      pendingPostClearCoreSnapshot_.reset();
      copyWholeNextList_ = true;
    });
  });
}

void TarnlinkCoreManager::startLogPolling() {
  stopLogPolling();
  logPollTimer_ = std::make_unique<QTimer>();
  logPollTimer_->setInterval(pollIntervalMs);
  connect(logPollTimer_.get(), &QTimer::timeout, this, [this] { pollCoreLogsAsync(); });
  logPollTimer_->start();
}

void TarnlinkCoreManager::stopLogPolling() {
  logPollTimer_.reset();
  stateQueue_->sync([this] { isPollingLogs_ = false; });
}

QString TarnlinkCoreManager::saveConfigToCoreConfigFile(const BridgeConfig& config) {
  const CoreConfigFileWrite write = writeCoreConfigFile(config);
  if (!write.encoded) {
    log(QStringLiteral("[TarnlinkMac] Failed to encode config"));
  } else if (!write.written()) {
    log(QStringLiteral("[TarnlinkMac] Failed to save config: ") + cutOutsideValue(write.error));
  } else {
    log(QStringLiteral("[TarnlinkMac] Config saved to ") + cutOutsideValue(coreConfigFilePath()));
  }
  return write.error;
}

// ---- log polling ------------------------------------------------------------------

// The core's lines of the stop and of this start are copied like any
// others, and a list that differs from the one last announced (a restart
// closes every connection) is announced; the first list seen is only noted.
void TarnlinkCoreManager::catchUpAfterStart() {
  copyNewCoreLines();
  notifyIfInstancesChanged(FirstList::noted);
  coreLoggedSinceInstancesLook_ = false;
  lookAtInstancesAgain_ = true;
}

void TarnlinkCoreManager::pollCoreLogsAsync() {
  bool busy = false;
  stateQueue_->sync([&] {
    busy = isPollingLogs_;
    isPollingLogs_ = true;
  });
  if (busy) return;
  onPollQueue([this] {
    pollCoreLogs();
    stateQueue_->sync([this] { isPollingLogs_ = false; });
  });
}

bool TarnlinkCoreManager::isPollingLogs() {
  bool polling = false;
  stateQueue_->sync([&] { polling = isPollingLogs_; });
  return polling;
}

// Each line is cut while it is read, so a poll never holds a long line
// whole beside the core's answer.
QStringList TarnlinkCoreManager::currentCoreLogLines() {
  char* raw = core_.getLogsJSON();
  if (raw == nullptr) return {};
  std::optional<QStringList> lines = readJsonTextList(QByteArrayView(raw, qsizetype(std::strlen(raw))), maxCoreLineBytes);
  core_.freeString(raw);
  return lines ? std::move(*lines) : QStringList();
}

TarnlinkCoreManager::CoreLogCopy TarnlinkCoreManager::decideCoreLogCopy(const QStringList& current,
                                                                         const QStringList& last,
                                                                         const std::optional<QStringList>& pending) {
  if (current.isEmpty()) return {std::nullopt, {}, pending};
  if (pending) {
    if (current.size() < pending->size()) return {std::nullopt, {}, current};
    if (const qsizetype seen = overlap(*pending, current)) return {std::nullopt, current.mid(seen), std::nullopt};
    return {std::nullopt, {}, current};
  }
  if (last.isEmpty()) return {std::nullopt, {}, current};
  if (current.size() < last.size()) {
    return {QStringLiteral("log snapshot reset detected, rebasing to recent tail"),
            newestLines(current, rebaseTailLines), std::nullopt};
  }
  if (const qsizetype seen = overlap(last, current)) return {std::nullopt, current.mid(seen), std::nullopt};
  return {QStringLiteral("log snapshot discontinuity detected, rebasing to recent tail"),
          newestLines(current, rebaseTailLines), std::nullopt};
}

// Who is connected changes only with a hello or a closed session, and the
// hub logs every one of them: while the core logs nothing, the list is not
// asked for, so an idle poll costs the same whatever the instances' fields
// hold. A hello is logged just before its session is listed, so the poll
// after one that saw new lines looks once more.
void TarnlinkCoreManager::pollCoreLogs() {
  copyNewCoreLines();
  if (coreLoggedSinceInstancesLook_ || lookAtInstancesAgain_) notifyIfInstancesChanged(FirstList::announced);
  lookAtInstancesAgain_ = std::exchange(coreLoggedSinceInstancesLook_, false);
}

QStringList TarnlinkCoreManager::copyNewCoreLines() {
  const QStringList current = currentCoreLogLines();
  QStringList last;
  std::optional<QStringList> pending;
  bool copyWholeList = false;
  stateQueue_->sync([&] {
    last = lastCoreLogSnapshot_;
    pending = pendingPostClearCoreSnapshot_;
    copyWholeList = copyWholeNextList_;
  });
  // Before anything was copied every line the core holds is new.
  const CoreLogCopy copy = copyWholeList && !current.isEmpty() ? CoreLogCopy{std::nullopt, current, std::nullopt}
                                                               : decideCoreLogCopy(current, last, pending);
  stateQueue_->sync([&] {
    lastCoreLogSnapshot_ = current;
    pendingPostClearCoreSnapshot_ = copy.nextPending;
    if (!current.isEmpty()) {
      lastSeenCoreLine_ = current.last();
      copyWholeNextList_ = false;
    }
  });

  if (copy.rebaseLine) appendToLog_({coreLogTag + *copy.rebaseLine});
  if (!copy.lines.isEmpty()) {
    QStringList tagged;
    tagged.reserve(copy.lines.size());
    for (const QString& line : copy.lines) tagged.append(coreLogTag + line);
    appendToLog_(tagged);
  }
  if (current != last) coreLoggedSinceInstancesLook_ = true;
  return current;
}

// ---- instances ---------------------------------------------------------------------

QList<TarnlinkCoreManager::InstanceSnapshot> TarnlinkCoreManager::getConnectedInstances() {
  char* raw = core_.getInstancesJSON();
  if (raw == nullptr) {
    log(QStringLiteral("[TarnlinkMac] TarnlinkGetInstancesJSON returned nil pointer"));
    return {};
  }
  // Read in place: a list with fields of megabytes is not copied first.
  const QByteArray json = QByteArray::fromRawData(raw, qsizetype(std::strlen(raw)));
  if (json.isEmpty()) {
    core_.freeString(raw);
    log(QStringLiteral("[TarnlinkMac] TarnlinkGetInstancesJSON returned empty payload"));
    return {};
  }
  QJsonParseError parseError{};
  const QJsonDocument document = QJsonDocument::fromJson(json, &parseError);
  if (parseError.error != QJsonParseError::NoError) {
    const QString text = decodeUtf8Strictly(json).value_or(QStringLiteral("<non-utf8>"));
    core_.freeString(raw);
    log(QStringLiteral("[TarnlinkMac] Failed to decode instances JSON: ") +
        cutOutsideValue(QStringLiteral("the text is not valid JSON (%1)").arg(parseError.errorString())) +
        QStringLiteral(", raw=") + cutOutsideValue(text));
    return {};
  }
  // The document holds its own copy of the texts (valid UTF-8, or it would
  // not have parsed): the core's string is given back before the fields are
  // decoded, keeping only the head a failure logs.
  const qsizetype rawSize = json.size();
  const QByteArray head(json.first(std::min(rawSize, maxOutsideValueBytes + 3)));
  core_.freeString(raw);
  InstancesDecoding decoding = decodeInstances(document);
  if (!decoding.instances) {
    const QString text = rawSize <= maxOutsideValueBytes ? QString::fromUtf8(head)
                                                         : cutUtf8(head, rawSize, maxOutsideValueBytes);
    log(QStringLiteral("[TarnlinkMac] Failed to decode instances JSON: ") + cutOutsideValue(decoding.error) +
        QStringLiteral(", raw=") + text);
    return {};
  }
  return std::move(*decoding.instances);
}

namespace {

// A field the pages only show: its head of one character more than is ever
// shown, each character with no more marks than it is shown with (and the
// count of those it lost), so that the pages still cut it with "…" where
// they would, while a list held here costs no more than what can be seen of
// it. The id names the instance and is kept whole.
QString keptForShowing(const QString& text) { return keptCharacters(text, shownCharacters + 1); }

std::optional<QString> keptForShowing(const std::optional<QString>& text) {
  if (!text) return std::nullopt;
  return keptForShowing(*text);
}

}  // namespace

TarnlinkCoreManager::InstancesDecoding TarnlinkCoreManager::decodeInstances(const QJsonDocument& document) {
  if (!document.isArray()) return {std::nullopt, QStringLiteral("expected an array of instances")};

  QList<InstanceSnapshot> instances;
  const QJsonArray array = document.array();
  for (qsizetype index = 0; index < array.size(); ++index) {
    const QString where = QStringLiteral("instance %1: ").arg(index);
    if (!array[index].isObject()) return {std::nullopt, where + QStringLiteral("expected an object")};
    const QJsonObject object = array[index].toObject();
    FieldReader read(object);
    InstanceSnapshot snapshot;
    snapshot.clientName = keptForShowing(read.requiredString(QStringLiteral("clientName")));
    snapshot.instanceId = read.requiredString(QStringLiteral("instanceId"));
    snapshot.instanceName = keptForShowing(read.optionalString(QStringLiteral("instanceName")));
    snapshot.clientVersion = keptForShowing(read.requiredString(QStringLiteral("clientVersion")));
    snapshot.capabilities = read.requiredStringList(QStringLiteral("capabilities"));
    for (QString& capability : snapshot.capabilities) capability = keptForShowing(capability);
    snapshot.connectedAt = read.requiredDate(QStringLiteral("connectedAt"), decodeCoreDate);
    snapshot.lastSeenAt = read.requiredDate(QStringLiteral("lastSeenAt"), decodeCoreDate);
    snapshot.xScreenName = keptForShowing(read.optionalString(QStringLiteral("xScreenName")));
    snapshot.isTemporary = read.requiredBool(QStringLiteral("isTemporary"));
    if (!read.error().isEmpty()) return {std::nullopt, where + read.error()};
    instances.append(std::move(snapshot));
  }
  return {std::move(instances), {}};
}

// "YYYY-MM-DDTHH:MM:SS", an optional fraction of one or more digits, then
// "Z" or a numeric offset "+hh:mm" / "-hh:mm". Sub-millisecond digits are
// read and dropped.
std::optional<QDateTime> TarnlinkCoreManager::decodeCoreDate(const QString& text) {
  const std::optional<int> year = digitsAt(text, 0, 4);
  const std::optional<int> month = digitsAt(text, 5, 2);
  const std::optional<int> day = digitsAt(text, 8, 2);
  const std::optional<int> hour = digitsAt(text, 11, 2);
  const std::optional<int> minute = digitsAt(text, 14, 2);
  const std::optional<int> second = digitsAt(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second || !charAt(text, 4, '-') || !charAt(text, 7, '-') ||
      !charAt(text, 10, 'T') || !charAt(text, 13, ':') || !charAt(text, 16, ':')) {
    return std::nullopt;
  }
  qsizetype pos = 19;
  int milliseconds = 0;
  if (charAt(text, pos, '.')) {
    const qsizetype fractionStart = ++pos;
    while (pos < text.size() && text[pos] >= QLatin1Char('0') && text[pos] <= QLatin1Char('9')) ++pos;
    if (pos == fractionStart) return std::nullopt;
    for (qsizetype i = fractionStart; i < fractionStart + 3; ++i) {
      milliseconds = milliseconds * 10 + (i < pos ? text[i].unicode() - '0' : 0);
    }
  }
  const std::optional<int> offset = utcOffsetAt(text, pos);
  const QDate date(*year, *month, *day);
  const QTime time(*hour, *minute, *second, milliseconds);
  if (!offset || !date.isValid() || !time.isValid()) return std::nullopt;
  QDateTime dateTime(date, time, QTimeZone(*offset));
  if (!dateTime.isValid()) return std::nullopt;
  return dateTime;
}

QByteArray TarnlinkCoreManager::makeInstancesSignature(const QList<InstanceSnapshot>& instances) {
  // The fields that tell a list apart, in an order of their own: the digest
  // is then that of the same list whatever order the core gave it in.
  const auto key = [](const InstanceSnapshot& instance) {
    static const QString none;
    return std::make_tuple(std::cref(instance.clientName), std::cref(instance.instanceId),
                           std::cref(instance.instanceName ? *instance.instanceName : none),
                           std::cref(instance.xScreenName ? *instance.xScreenName : none),
                           instance.connectedAt.toMSecsSinceEpoch(), instance.isTemporary);
  };
  std::vector<const InstanceSnapshot*> ordered;
  ordered.reserve(static_cast<std::size_t>(instances.size()));
  for (const InstanceSnapshot& instance : instances) ordered.push_back(&instance);
  std::ranges::sort(ordered, [&](const InstanceSnapshot* a, const InstanceSnapshot* b) { return key(*a) < key(*b); });

  // Each text is hashed in place with its length before it, so that no
  // field of megabytes is copied and no two lists give the same input.
  QCryptographicHash hash(QCryptographicHash::Sha256);
  const auto addNumber = [&](qint64 number) {
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(&number), sizeof number));
  };
  const auto addText = [&](const QString& text) {
    addNumber(text.size());
    hash.addData(QByteArrayView(reinterpret_cast<const char*>(text.utf16()), text.size() * 2));
  };
  addNumber(instances.size());
  for (const InstanceSnapshot* instance : ordered) {
    const auto [clientName, instanceId, instanceName, xScreenName, connectedMs, isTemporary] = key(*instance);
    addText(clientName);
    addText(instanceId);
    addText(instanceName);
    addText(xScreenName);
    addNumber(connectedMs);
    addNumber(isTemporary ? 1 : 0);
  }
  return hash.result();
}

void TarnlinkCoreManager::notifyIfInstancesChanged(FirstList first) {
  const QList<InstanceSnapshot> instances = getConnectedInstances();
  const QByteArray signature = makeInstancesSignature(instances);
  bool changed = false;
  stateQueue_->sync([&] {
    const bool known = lastInstancesSignature_.has_value();
    changed = lastInstancesSignature_ != signature;
    if (changed) lastInstancesSignature_ = signature;
    if (!known && first == FirstList::noted) changed = false;
  });
  if (!changed) return;
  runOnMainQueue(this, [this, instances] {
    NotificationCenter::defaultCenter().post(instancesDidChangeNotification, this,
                                             {{QStringLiteral("instances"), QVariant::fromValue(instances)}});
  });
}

}  // namespace orvanta
