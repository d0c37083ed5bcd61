#pragma once
// The address editor of one service of the core (the Cobaltfin hub, the
// Wrenfold hub or the REST API): a port for 127.0.0.1 and, for each LAN
// address of the machine, a check box with a port. Every edit rebuilds the
// service's address list from the controls, reports it to the settings page
// and enables Save while the list differs from the one saved last.
//
// Ports are checked: a field in use (the loopback field, and a LAN field
// whose box is ticked) must be empty (no entry for that address) or hold a
// port from 1 to 65535. A field holding anything else shows an
// error-coloured border, also while it has focus, and a hint below the rows
// says what a port must be. The fields must give the service at least one
// address (the core would otherwise listen on its default one): while they
// give none, the empty fields in use show the error border and the hint
// says that an address is needed.
// While the input is invalid either way Save stays disabled and the list is
// not reported, and a Save of another card keeps this service's stored list
// (hasInvalidInput() tells the page). A LAN field whose box is not ticked is
// drawn dimmed.
//
// Besides the machine's LAN addresses, the card lists every address of the
// stored list that is neither 127.0.0.1 nor one of them (the machine no
// longer has it), marked as not on this machine, so that it can be unticked.

#include "host/service_config.hpp"
#include "ui/panel.hpp"

#include <QHash>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

class QLabel;

namespace orvanta {

class CenteredTextField;
class CheckBox;
class FlatButton;

class ServiceConfigView : public QWidget {
  Q_OBJECT
public:
  using ConfigChanged = std::function<void(const ServiceConfig&)>;
  using SaveAndRestart = std::function<void()>;

  static constexpr qint64 lowestPort = 1;
  static constexpr qint64 highestPort = 65535;

  // The editor of serviceName's list config; title is shown by the card, not
  // kept here. Save is disabled until the first edit that changes the list.
  ServiceConfigView(const QString& serviceName, const QString& title, const ServiceConfig& config,
                    const QStringList& lanIPs, qint64 defaultPort, ConfigChanged onConfigChanged,
                    SaveAndRestart onSaveAndRestart, QWidget* parent = nullptr);
  // A field losing its focus as the editor goes tells the editor nothing.
  ~ServiceConfigView() override;

  const QString& serviceName() const { return serviceName_; }
  const ServiceConfig& config() const { return config_; }
  const ServiceConfig& initialConfig() const { return initialConfig_; }
  bool hasChanges() const { return hasChanges_; }
  // Some field in use holds a text that is not a port from 1 to 65535.
  bool hasInvalidPort() const;
  // Every field in use is empty or valid, and together they give no address.
  bool needsAddress() const;
  // An invalid port, or no address at all: the list is not reported and
  // cannot be saved.
  bool hasInvalidInput() const { return hasInvalidPort() || needsAddress(); }
  // A Save of this list was stored but could not be applied: Save stays
  // available for the same list, so that it can be tried again.
  bool isApplyPending() const { return applyPending_; }

  CenteredTextField* localhostPortField() const { return localhostPortField_; }
  const QHash<QString, CheckBox*>& lanIPCheckboxes() const { return lanIPCheckboxes_; }
  const QHash<QString, CenteredTextField*>& lanIPPortFields() const { return lanIPPortFields_; }
  // The addresses of the LAN rows in display order: the machine's, then the
  // stored ones it no longer has.
  const QStringList& listedIPs() const { return listedIPs_; }
  // The "not on this machine" mark of a stored address the machine no longer
  // has; null for the machine's own addresses.
  QLabel* missingMark(const QString& ip) const { return missingMarks_.value(ip); }
  // The hint shown while the input is invalid: what a port must be, or that
  // an address is needed.
  QLabel* inputHint() const { return inputHint_; }
  FlatButton* saveButton() const { return saveButton_; }
  // The rounded container around a port field.
  Panel* containerOf(const CenteredTextField* field) const;

  // Rebuilds the list from the controls, reports it when every field in use
  // is valid, and enables Save when it changed and is valid.
  void configChanged();
  // The current list becomes the saved one; Save is disabled.
  void resetButtonState();
  // Whether the saved list is still to be applied (a start of the core could
  // not bind it): Save stays available for it while every field is valid.
  void setApplyPending(bool pending);
  // The port of the first 127.0.0.1 entry of the list, enabled or not; else
  // the default port.
  qint64 getLocalhostPort() const;
  // Applies the theme and the language in force to what the settings page's
  // recolouring does not set: the LAN header's text, the Save button's look
  // and title, and the borders of fields being edited or invalid. The page
  // calls it after its recolouring and on every language change.
  void refreshLook();

  // A port text as typed: an optional sign and one or more ASCII digits,
  // nothing else, within the signed 64-bit range.
  static std::optional<qint64> parsePort(const QString& text);
  // parsePort gives a port from 1 to 65535.
  static bool isValidPort(const QString& text);

private:
  struct PortField {
    CenteredTextField* field = nullptr;
    Panel* container = nullptr;
    CheckBox* checkbox = nullptr;  // none for the loopback field, always in use
    bool editing = false;
  };

  void setupUI();
  QWidget* makeLocalhostRow();
  QWidget* makeLANIPRow(const QString& ip, bool onThisMachine);
  FlatButton* makeSaveButton();
  Panel* makePortField(CenteredTextField*& field, qint64 port);
  void observeTextField(CenteredTextField* field);
  void updateButtonAppearance(bool enabled);
  void saveClicked();
  static void showAsStored(CenteredTextField* field);
  static bool isInUse(const PortField& entry);
  static bool holdsInvalidPort(const PortField& entry);
  bool isInvalid(const PortField& entry) const;
  // The list the controls give: 127.0.0.1 first, then the ticked LAN rows in
  // display order; fields that hold no port give no entry.
  ServiceConfig listFromControls() const;
  PortField* entryOf(const CenteredTextField* field);
  void applyFieldLook(const PortField& entry);
  void applyFieldLooks();
  // The hint's text for the input as it is, in the language in force.
  QString inputHintText() const;
  void updateSaveButton();

  const QString serviceName_;
  ServiceConfig config_;
  ServiceConfig initialConfig_;
  const QStringList lanIPs_;
  QStringList listedIPs_;
  const qint64 defaultPort_;
  const ConfigChanged onConfigChanged_;
  const SaveAndRestart onSaveAndRestart_;
  CenteredTextField* localhostPortField_ = nullptr;
  QHash<QString, CheckBox*> lanIPCheckboxes_;
  QHash<QString, CenteredTextField*> lanIPPortFields_;
  FlatButton* saveButton_ = nullptr;
  QLabel* lanHeader_ = nullptr;
  QLabel* inputHint_ = nullptr;
  QHash<QString, QLabel*> missingMarks_;
  bool hasChanges_ = false;
  bool applyPending_ = false;
  QList<PortField> portFields_;
};

}  // namespace orvanta
