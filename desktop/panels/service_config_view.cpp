#include "panels/service_config_view.hpp"

#include "panels/centered_text_field.hpp"
#include "panels/check_box.hpp"
#include "panels/eliding_label.hpp"
#include "panels/panel_helpers.hpp"
#include "panels/view_roles.hpp"
#include "ui/design_system_v2.hpp"
#include "ui/flat_button.hpp"
#include "ui/focus_ring_state.hpp"
#include "ui/grapheme_text.hpp"
#include "ui/language_manager.hpp"
#include "ui/layer_style.hpp"
#include "ui/palette.hpp"
#include "ui/text_color.hpp"

#include <QHBoxLayout>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <algorithm>
#include <charconv>

namespace orvanta {
namespace {

constexpr int rowHeight = 40;
constexpr int fieldWidth = 120;
constexpr int saveWidth = 200;
constexpr int saveHeight = 44;
constexpr qreal saveCornerRadius = 12;
// An invalid field's border: wide enough to show around the focus ring,
// which the field draws inside it.
constexpr qreal errorBorderWidth = 2;

const QString loopback = QStringLiteral("127.0.0.1");

// The machine's LAN addresses, then the addresses of the stored list that
// are neither the loopback address nor among them, in stored order. (An
// entry without an address, listening everywhere, is no LAN row.)
QStringList listedAddresses(const QStringList& lanIPs, const ServiceConfig& config) {
  QStringList listed = lanIPs;
  for (const ListenAddress& address : config.addresses) {
    if (!address.ip.isEmpty() && address.ip != loopback && !listed.contains(address.ip)) listed.append(address.ip);
  }
  return listed;
}

// The Save button: a gradient from the accent while enabled, a soft fill
// while disabled, and its title in the colour it is given (the desktop's
// dimming of disabled buttons is not applied on top).
class SaveButton : public FlatButton {
public:
  using FlatButton::FlatButton;

  void setGradient(std::optional<std::pair<QColor, QColor>> colors) {
    gradient_ = std::move(colors);
    update();
  }
  const std::optional<std::pair<QColor, QColor>>& gradient() const { return gradient_; }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    const qreal radius = effectiveCornerRadius(rect(), layerStyle().cornerRadius);
    shape.addRoundedRect(QRectF(rect()), radius, radius);
    if (gradient_) {
      QLinearGradient fill(rect().topLeft(), rect().bottomRight());
      fill.setColorAt(0, gradient_->first);
      fill.setColorAt(1, gradient_->second);
      painter.fillPath(shape, fill);
    } else {
      painter.fillPath(shape, layerStyle().background);
    }
    if (isDown()) painter.fillPath(shape, QColor(0, 0, 0, 20));
    painter.setFont(font());
    painter.setPen(titleColor());
    painter.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
    // The gradient starts at the accent: the ring for an accent fill.
    if (showsFocusRing()) {
      paintFocusRing(painter, rect(), layerStyle().cornerRadius,
                     gradient_ ? gradient_->first : layerStyle().background);
    }
  }

private:
  std::optional<std::pair<QColor, QColor>> gradient_;
};

}  // namespace

ServiceConfigView::ServiceConfigView(const QString& serviceName, const QString& /*title*/, const ServiceConfig& config,
                                     const QStringList& lanIPs, qint64 defaultPort, ConfigChanged onConfigChanged,
                                     SaveAndRestart onSaveAndRestart, QWidget* parent)
    : QWidget(parent),
      serviceName_(serviceName),
      config_(config),
      initialConfig_(config),
      lanIPs_(lanIPs),
      listedIPs_(listedAddresses(lanIPs, config)),
      defaultPort_(defaultPort),
      onConfigChanged_(std::move(onConfigChanged)),
      onSaveAndRestart_(std::move(onSaveAndRestart)) {
  setupUI();
}

ServiceConfigView::~ServiceConfigView() {
  // The fields go after the editor's own members; a focused one ends its
  // editing on the way.
  for (const PortField& entry : std::as_const(portFields_)) entry.field->disconnect(this);
}

// ---- building ---------------------------------------------------------------------

void ServiceConfigView::setupUI() {
  auto* stack = new QVBoxLayout(this);
  stack->setContentsMargins(0, 0, 0, 0);
  stack->setSpacing(16);
  stack->addWidget(makeLocalhostRow(), 0, Qt::AlignLeft);
  if (!listedIPs_.isEmpty()) {
    auto* separator = new Panel(this);
    setSurfaceRole(separator, SurfaceRole::separator);
    separator->setBackgroundColor(Palette::line());
    separator->setFixedHeight(1);
    stack->addWidget(separator);
    lanHeader_ = makeLabel(localized(QStringLiteral("settings.lan_ip_addresses")).toUpper(), DSV2::fontLabelSm(),
                           Palette::caption(), this);
    setTextRole(lanHeader_, TextRole::secondary);
    stack->addWidget(lanHeader_, 0, Qt::AlignLeft);
    for (const QString& ip : listedIPs_) stack->addWidget(makeLANIPRow(ip, lanIPs_.contains(ip)), 0, Qt::AlignLeft);
  }
  inputHint_ = makeLabel(QString(), DSV2::fontLabelSm(), Palette::error(), this);
  inputHint_->setWordWrap(true);
  inputHint_->hide();
  stack->addWidget(inputHint_);
  saveButton_ = makeSaveButton();
  stack->addWidget(saveButton_, 0, Qt::AlignLeft);
  applyFieldLooks();
  updateButtonAppearance(false);
}

Panel* ServiceConfigView::makePortField(CenteredTextField*& field, qint64 port) {
  auto* container = new Panel;
  setSurfaceRole(container, SurfaceRole::field);
  container->setLayerStyle({.background = Palette::surface(),
                            .cornerRadius = 8,
                            .borderWidth = 1,
                            .borderColor = Palette::controlBorder(0.3)});
  container->setFixedSize(fieldWidth, rowHeight);
  field = new CenteredTextField(container);
  auto* fill = new QHBoxLayout(container);
  fill->setContentsMargins(0, 0, 0, 0);
  fill->addWidget(field);
  field->setFont(systemFont(14, FontWeight::medium));
  setTextColor(field, Palette::primaryText());
  field->setAlignment(Qt::AlignCenter);
  field->setAttribute(Qt::WA_MacShowFocusRect, false);
  field->setText(QString::number(port));
  return container;
}

QWidget* ServiceConfigView::makeLocalhostRow() {
  auto* row = new QWidget(this);
  row->setFixedHeight(rowHeight);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(16);
  auto* address = makeLabel(loopback, DSV2::fontMonoMd(), Palette::primaryText(), row);
  setTextRole(address, TextRole::secondary);
  address->setFixedWidth(120);
  line->addWidget(address, 0, Qt::AlignVCenter);
  CenteredTextField* field = nullptr;
  Panel* container = makePortField(field, getLocalhostPort());
  line->addWidget(container, 0, Qt::AlignVCenter);
  localhostPortField_ = field;
  portFields_.append({field, container, nullptr, false});
  observeTextField(field);
  return row;
}

QWidget* ServiceConfigView::makeLANIPRow(const QString& ip, bool onThisMachine) {
  auto* row = new QWidget(this);
  row->setFixedHeight(rowHeight);
  auto* line = new QHBoxLayout(row);
  line->setContentsMargins(0, 0, 0, 0);
  line->setSpacing(0);

  auto* checkbox = new CheckBox(row);
  checkbox->setFixedWidth(20);
  const bool ticked = std::ranges::any_of(config_.addresses, [&](const ListenAddress& a) { return a.ip == ip && a.enabled; });
  checkbox->setChecked(ticked);
  connect(checkbox, &QCheckBox::clicked, this, [this] { configChanged(); });
  line->addWidget(checkbox, 0, Qt::AlignVCenter);
  line->addSpacing(8);

  // A stored address is outside text: shown by the rule the alerts quote it
  // by, cut with "…" where its column ends, whole in its tooltip.
  auto* address = new ElidingLabel(shownText(ip), row);
  address->setFont(DSV2::fontMonoMd());
  setTextColor(address, Palette::primaryText());
  setTextRole(address, TextRole::secondary);
  address->setFixedWidth(100);
  line->addWidget(address, 0, Qt::AlignVCenter);
  line->addSpacing(16);

  const auto saved = std::ranges::find_if(config_.addresses, [&](const ListenAddress& a) { return a.ip == ip; });
  CenteredTextField* field = nullptr;
  Panel* container = makePortField(field, saved != config_.addresses.end() ? saved->port : defaultPort_);
  field->setEnabled(ticked);
  line->addWidget(container, 0, Qt::AlignVCenter);
  if (!onThisMachine) {
    QLabel* mark = makeLabel(localized(QStringLiteral("settings.lan_ip_missing")), DSV2::fontLabelSm(),
                             Palette::error(), row);
    line->addSpacing(12);
    line->addWidget(mark, 0, Qt::AlignVCenter);
    missingMarks_.insert(ip, mark);
  }

  lanIPCheckboxes_.insert(ip, checkbox);
  lanIPPortFields_.insert(ip, field);
  portFields_.append({field, container, checkbox, false});
  observeTextField(field);
  return row;
}

FlatButton* ServiceConfigView::makeSaveButton() {
  auto* button = new SaveButton(localized(QStringLiteral("settings.save")), this);
  button->setFixedSize(saveWidth, saveHeight);
  connect(button, &QPushButton::clicked, this, [this] { saveClicked(); });
  return button;
}

// The field's editing notices: an accent border while it is edited, the
// plain one when editing ends; every change rebuilds the list.
void ServiceConfigView::observeTextField(CenteredTextField* field) {
  connect(field, &QLineEdit::textEdited, this, [this, field] {
    if (PortField* entry = entryOf(field); entry != nullptr && !entry->editing) {
      entry->editing = true;
      applyFieldLook(*entry);
    }
    configChanged();
  });
  connect(field, &QLineEdit::editingFinished, this, [this, field] {
    showAsStored(field);
    if (PortField* entry = entryOf(field)) {
      entry->editing = false;
      applyFieldLook(*entry);
    }
    configChanged();
  });
  // Return in a field is Save for the card, when Save is available.
  connect(field, &QLineEdit::returnPressed, this, [this] {
    configChanged();
    if (saveButton_->isEnabled()) saveButton_->click();
  });
}

// ---- the list, its checks and the Save button -----------------------------------

std::optional<qint64> ServiceConfigView::parsePort(const QString& text) {
  const QByteArray bytes = text.toLatin1();
  if (text.isEmpty() || QString::fromLatin1(bytes) != text) return std::nullopt;
  const char* begin = bytes.constData();
  const char* end = begin + bytes.size();
  // from_chars takes a minus sign but no plus: a plus is stepped over, and
  // must be followed by a digit.
  if (*begin == '+') {
    ++begin;
    if (begin == end || *begin < '0' || *begin > '9') return std::nullopt;
  }
  qint64 value = 0;
  const auto [stop, error] = std::from_chars(begin, end, value);
  if (error != std::errc() || stop != end) return std::nullopt;
  return value;
}

bool ServiceConfigView::isValidPort(const QString& text) {
  const std::optional<qint64> port = parsePort(text);
  return port && *port >= lowestPort && *port <= highestPort;
}

bool ServiceConfigView::isInUse(const PortField& entry) { return entry.checkbox == nullptr || entry.checkbox->isChecked(); }

// An empty field asks for no entry; any other text must be a port.
bool ServiceConfigView::holdsInvalidPort(const PortField& entry) {
  const QString text = entry.field->text();
  return isInUse(entry) && !text.isEmpty() && !isValidPort(text);
}

// While the fields give no address, the empty ones in use are where one is
// missing.
bool ServiceConfigView::isInvalid(const PortField& entry) const {
  return holdsInvalidPort(entry) || (isInUse(entry) && entry.field->text().isEmpty() && needsAddress());
}

bool ServiceConfigView::hasInvalidPort() const { return std::ranges::any_of(portFields_, holdsInvalidPort); }

bool ServiceConfigView::needsAddress() const { return !hasInvalidPort() && listFromControls().addresses.isEmpty(); }

ServiceConfigView::PortField* ServiceConfigView::entryOf(const CenteredTextField* field) {
  const auto found = std::ranges::find_if(portFields_, [&](const PortField& entry) { return entry.field == field; });
  return found != portFields_.end() ? &*found : nullptr;
}

Panel* ServiceConfigView::containerOf(const CenteredTextField* field) const {
  const auto found = std::ranges::find_if(portFields_, [&](const PortField& entry) { return entry.field == field; });
  return found != portFields_.end() ? found->container : nullptr;
}

ServiceConfig ServiceConfigView::listFromControls() const {
  ServiceConfig list;
  const auto appendWhenPositive = [&](const QString& ip, const QString& text) {
    const std::optional<qint64> port = parsePort(text);
    if (port && *port > 0) list.addresses.append({ip, *port, true});
  };
  if (localhostPortField_ != nullptr) appendWhenPositive(loopback, localhostPortField_->text());
  for (const QString& ip : listedIPs_) {
    CheckBox* checkbox = lanIPCheckboxes_.value(ip);
    CenteredTextField* field = lanIPPortFields_.value(ip);
    if (checkbox != nullptr && field != nullptr && checkbox->isChecked()) appendWhenPositive(ip, field->text());
  }
  return list;
}

void ServiceConfigView::configChanged() {
  for (const QString& ip : listedIPs_) {
    CheckBox* checkbox = lanIPCheckboxes_.value(ip);
    CenteredTextField* field = lanIPPortFields_.value(ip);
    if (checkbox != nullptr && field != nullptr) field->setEnabled(checkbox->isChecked());
  }
  config_ = listFromControls();
  if (!hasInvalidInput() && onConfigChanged_) onConfigChanged_(config_);
  hasChanges_ = config_ != initialConfig_;
  applyFieldLooks();
  updateSaveButton();
}

// Save is offered for a valid list that differs from the saved one, or that
// was saved but could not be applied.
void ServiceConfigView::updateSaveButton() {
  updateButtonAppearance((hasChanges_ || applyPending_) && !hasInvalidInput());
}

void ServiceConfigView::saveClicked() {
  for (const PortField& entry : std::as_const(portFields_)) showAsStored(entry.field);
  if (onSaveAndRestart_) onSaveAndRestart_();
}

// A port taken from a text in another form ("+8080", "08080") shows as it
// is stored once its editing ends.
void ServiceConfigView::showAsStored(CenteredTextField* field) {
  const std::optional<qint64> port = parsePort(field->text());
  if (!port || *port < lowestPort || *port > highestPort) return;
  if (const QString stored = QString::number(*port); field->text() != stored) field->setText(stored);
}

void ServiceConfigView::resetButtonState() {
  initialConfig_ = config_;
  hasChanges_ = false;
  applyPending_ = false;
  updateButtonAppearance(false);
}

void ServiceConfigView::setApplyPending(bool pending) {
  applyPending_ = pending;
  updateSaveButton();
}

qint64 ServiceConfigView::getLocalhostPort() const {
  const auto found = std::ranges::find_if(config_.addresses, [](const ListenAddress& a) { return a.ip == loopback; });
  return found != config_.addresses.end() ? found->port : defaultPort_;
}

void ServiceConfigView::updateButtonAppearance(bool enabled) {
  auto* button = static_cast<SaveButton*>(saveButton_);
  button->setEnabled(enabled);
  LayerStyle style = button->layerStyle();
  style.cornerRadius = saveCornerRadius;
  if (enabled) {
    button->setGradient(std::pair{Palette::accent(), Palette::deepAccent()});
    style.background = Qt::transparent;
  } else {
    button->setGradient(std::nullopt);
    style.background = Palette::secondaryText(0.2);
  }
  button->setLayerStyle(style);
  button->setText(localized(QStringLiteral("settings.save")));
  button->setFont(systemFont(13, FontWeight::bold));
  button->setTitleColor(enabled ? QColor(Qt::white) : Palette::secondaryText(0.5));
}

// The border tells an invalid or edited field; a field not in use (a LAN
// field whose box is not ticked) is dimmed: a faint fill and border, and its
// text in the secondary colour at half strength. An invalid field's border
// is wider and the field sits inside it, so that the focus ring the field
// draws along its own edge leaves the border in view.
void ServiceConfigView::applyFieldLook(const PortField& entry) {
  LayerStyle style = entry.container->layerStyle();
  const bool inUse = isInUse(entry);
  const bool invalid = isInvalid(entry);
  style.background = Palette::surface(inUse ? 1.0 : 0.4);
  style.borderWidth = invalid ? errorBorderWidth : 1;
  const int inset = invalid ? static_cast<int>(errorBorderWidth) : 0;
  entry.container->layout()->setContentsMargins(inset, inset, inset, inset);
  if (invalid) {
    style.borderColor = Palette::error();
  } else if (entry.editing) {
    style.borderColor = Palette::accent(0.5);
  } else {
    style.borderColor = Palette::controlBorder(inUse ? 0.3 : 0.15);
  }
  entry.container->setLayerStyle(style);
  QPalette palette = entry.field->palette();
  palette.setColor(QPalette::Disabled, QPalette::Text, Palette::secondaryText(0.5));
  entry.field->setPalette(palette);
}

void ServiceConfigView::applyFieldLooks() {
  for (const PortField& entry : portFields_) applyFieldLook(entry);
  inputHint_->setText(inputHintText());
  inputHint_->setVisible(hasInvalidInput());
}

QString ServiceConfigView::inputHintText() const {
  if (hasInvalidPort()) return localized(QStringLiteral("settings.port_invalid"));
  return needsAddress() ? localized(QStringLiteral("settings.address_required")) : QString();
}

void ServiceConfigView::refreshLook() {
  if (lanHeader_ != nullptr) lanHeader_->setText(localized(QStringLiteral("settings.lan_ip_addresses")).toUpper());
  setTextColor(inputHint_, Palette::error());
  for (QLabel* mark : std::as_const(missingMarks_)) {
    mark->setText(localized(QStringLiteral("settings.lan_ip_missing")));
    setTextColor(mark, Palette::error());
  }
  applyFieldLooks();
  updateButtonAppearance(saveButton_->isEnabled());
}

}  // namespace orvanta
