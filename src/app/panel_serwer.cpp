/*
 * Edits one server of a configuration: its name, port and database path, plus a browse button for
 * the path. The button is enabled only while the server names this computer. TLocalNames decides
 * whether a name is local. When a name needs a lookup, a detached thread resolves it and posts the
 * result back, and LookupFinished stores it and refreshes the button. A shared LookupChannel with
 * a mutex tells the thread whether its panel still exists.
 */
#include "app/panel_serwer.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QToolButton>
#include <QVBoxLayout>

#include <mutex>
#include <thread>
#include <utility>

#include "app/aligned_spin_edit.h"
#include "app/folder_text.h"
#include "app/ini_file.h"
#include "app/panel_style.h"
#include "app/ui_services.h"
#include "base/text_utils.h"

namespace marlo {

namespace {

constexpr char kSourceKind[] = "Bazy źródłowe";
constexpr char kTargetKind[] = "Bazy docelowe";
constexpr size_t kTextWidth = 255;

}  // namespace

// Links a background lookup to its panel: the lookup thread may outlive the panel, so it reports
// through this shared channel, which the panel closes when it goes.
struct TPanelSerwer::LookupChannel {
    // Guards Panel: the thread reads it and posts under the lock, and the destructor clears it
    // under the same lock.
    std::mutex Mutex;
    TPanelSerwer* Panel = nullptr;
};

TPanelSerwer::TPanelSerwer(IUiServices& ui, QWidget* parent) : TPanelSerwer(ui, TLocalNames(), parent) {}

TPanelSerwer::TPanelSerwer(IUiServices& ui, TLocalNames localNames, QWidget* parent)
    : QFrame(parent), ui_(ui), localNames_(std::move(localNames)), channel_(std::make_shared<LookupChannel>()) {
    channel_->Panel = this;
    Build();
    UpdateBrowseButton();
}

TPanelSerwer::~TPanelSerwer() {
    std::lock_guard<std::mutex> lock(channel_->Mutex);
    // Once this runs, any lookup still in flight finds Panel null and drops its result. Because
    // the lock is held, the panel cannot be torn down while a thread is posting to it.
    channel_->Panel = nullptr;
}

void TPanelSerwer::Build() {
    setObjectName(QStringLiteral("pnlSerwer"));
    setFrameShape(QFrame::NoFrame);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);

    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    // A line one pixel high in the colour of button faces separates the server from what is above.
    auto* topLine = new QWidget(this);
    topLine->setFixedHeight(1);
    topLine->setAutoFillBackground(true);
    QPalette linePalette = topLine->palette();
    linePalette.setColor(QPalette::Window, linePalette.color(QPalette::Button));
    topLine->setPalette(linePalette);
    outer->addWidget(topLine);

    auto* body = new QWidget(this);
    outer->addWidget(body);
    auto* grid = MakePanelGrid(body);

    kindLabel_ = new QLabel(QStringLiteral("(rodzaj serwera)"), body);
    kindLabel_->setObjectName(QStringLiteral("lblRodzaj"));
    QFont kindFont = kindLabel_->font();
    kindFont.setBold(true);
    kindLabel_->setFont(kindFont);
    QPalette kindPalette = kindLabel_->palette();
    kindPalette.setColor(QPalette::WindowText, kindPalette.color(QPalette::Active, QPalette::PlaceholderText));
    kindLabel_->setPalette(kindPalette);

    auto* serverLabel = MakeFieldLabel("Serwer:", body);
    serverEdit_ = new QLineEdit(body);
    serverEdit_->setObjectName(QStringLiteral("edtSerwer"));
    serverEdit_->setMaxLength(kTextWidth);
    serverEdit_->setMinimumWidth(serverEdit_->fontMetrics().averageCharWidth() * 26);
    serverLabel->setBuddy(serverEdit_);

    auto* portLabel = new QLabel(QStringLiteral("Port:"), body);
    portLabel->setContentsMargins(kPanelGap, 0, 0, 0);
    portBox_ = new TAlignedSpinEdit(body);
    portBox_->setObjectName(QStringLiteral("edtPort"));
    portBox_->setRange(1, 65535);
    portBox_->SetValue(kDefaultPort);
    portLabel->setBuddy(portBox_);

    auto* pathLabel = MakeFieldLabel("Ścieżka baz danych:", body);
    pathEdit_ = new QLineEdit(body);
    pathEdit_->setObjectName(QStringLiteral("edtSciezka"));
    pathEdit_->setMaxLength(kTextWidth);
    pathEdit_->installEventFilter(this);
    pathLabel->setBuddy(pathEdit_);
    browse_ = MakeBrowseButton(body, *pathEdit_);
    browse_->setObjectName(QStringLiteral("btnSciezka"));
    browse_->setToolTip(QStringLiteral("Wybierz folder na tym komputerze"));

    grid->addWidget(kindLabel_, 0, 0, 1, 6);
    grid->addWidget(serverLabel, 1, 0);
    grid->addWidget(serverEdit_, 1, 1);
    grid->addWidget(portLabel, 1, 2);
    grid->addWidget(portBox_, 1, 3);
    grid->addWidget(pathLabel, 2, 0);
    grid->addWidget(pathEdit_, 2, 1, 1, 4);
    grid->addWidget(browse_, 2, 5);
    grid->setColumnStretch(4, 1);

    connect(serverEdit_, &QLineEdit::textChanged, this, [this] { UpdateBrowseButton(); });
    connect(browse_, &QToolButton::clicked, this, [this] { Browse(); });
}

bool TPanelSerwer::IsLocal() { return localNames_.IsLocal(serverEdit_->text().toStdString()); }

// This relies on SetKind having set the label; before any SetKind call, the placeholder text makes
// it false.
bool TPanelSerwer::IsTarget() const { return kindLabel_->text() == QString::fromUtf8(kTargetKind); }

void TPanelSerwer::SetKind(int kind) {
    if (kind == 0) kindLabel_->setText(QString::fromUtf8(kSourceKind));
    if (kind == 1) kindLabel_->setText(QString::fromUtf8(kTargetKind));
    // Any kind other than 1 leaves the fields disabled, and a kind other than 0 or 1 also leaves
    // the label unchanged.
    const bool editable = kind == 1;
    serverEdit_->setEnabled(editable);
    portBox_->setEnabled(editable);
    pathEdit_->setEnabled(editable);
    browse_->setEnabled(editable);
}

std::string TPanelSerwer::GetServer() const { return Utf8Left(serverEdit_->text().toStdString(), kTextWidth); }

void TPanelSerwer::SetServer(const std::string& server) { serverEdit_->setText(QString::fromStdString(server)); }

std::string TPanelSerwer::GetPort() const { return std::to_string(portBox_->Value()); }

void TPanelSerwer::SetPort(const std::string& port) {
    int value = 0;
    // A port text that ParseProfileInteger rejects gives kDefaultPort.
    portBox_->SetValue(ParseProfileInteger(port, value) ? value : kDefaultPort);
}

std::string TPanelSerwer::GetPath() const { return Utf8Left(pathEdit_->text().toStdString(), kTextWidth); }

void TPanelSerwer::SetPath(const std::string& path) { pathEdit_->setText(QString::fromStdString(path)); }

void TPanelSerwer::SetReadOnly(bool locked) {
    // The browse button is set by UpdateBrowseButton instead, which also requires the server to be
    // local.
    serverEdit_->setEnabled(!locked);
    pathEdit_->setEnabled(!locked);
    portBox_->setEnabled(!locked);
    readOnly_ = locked;
    UpdateBrowseButton();
}

void TPanelSerwer::UpdateBrowseButton() {
    std::string key;
    const TLocalNames::TAnswer answer = localNames_.Check(serverEdit_->text().toStdString(), &key);
    // No lookup starts while the panel is read-only, and the button then stays disabled whatever
    // the answer.
    if (answer == TLocalNames::TAnswer::NeedsLookup && !readOnly_) StartLookup(key);
    browse_->setEnabled(!readOnly_ && answer == TLocalNames::TAnswer::Local);
}

void TPanelSerwer::StartLookup(const std::string& key) {
    // One lookup at a time: when it answers, the text then in the edit is looked up if it still needs it.
    if (lookupRunning_) return;
    lookupRunning_ = true;
    // The thread copies the channel, the resolver and the key, and touches nothing of the panel
    // until it holds the lock. Without a resolver it reports an empty address list.
    std::thread([channel = channel_, resolve = localNames_.Resolver(), key] {
        std::vector<std::string> addresses;
        if (resolve) addresses = resolve(key);
        std::lock_guard<std::mutex> lock(channel->Mutex);
        if (channel->Panel == nullptr) return;
        TPanelSerwer* panel = channel->Panel;
        // The panel is the context object, so the call runs later on the panel's own thread, where
        // its widgets may be used.
        QMetaObject::invokeMethod(
            panel, [panel, key, addresses = std::move(addresses)] { panel->LookupFinished(key, addresses); },
            Qt::QueuedConnection);
    }).detach();
}

void TPanelSerwer::LookupFinished(const std::string& key, const std::vector<std::string>& addresses) {
    lookupRunning_ = false;
    localNames_.AcceptResolved(key, addresses);
    std::string current;
    const TLocalNames::TAnswer answer = localNames_.Check(serverEdit_->text().toStdString(), &current);
    // Example: a lookup for "a" is running when the user types "ab". StartLookup for the key of
    // "ab" returned at once, so when "a" answers, that key still needs a lookup and one starts
    // now. Comparing with the key just resolved stops that same key from being looked up again
    // straight away.
    if (answer == TLocalNames::TAnswer::NeedsLookup && current != key && !readOnly_) StartLookup(current);
    browse_->setEnabled(!readOnly_ && answer == TLocalNames::TAnswer::Local);
}

bool TPanelSerwer::eventFilter(QObject* watched, QEvent* event) {
    if (watched == pathEdit_ && event->type() == QEvent::FocusOut) {
        const std::string path = pathEdit_->text().toStdString();
        // The path is normalised with WithTrailingPathSeparator, as Browse does for a chosen
        // folder. It is written back only when that changed it.
        const std::string text = OnLeavingFolderEdit(path, WithTrailingPathSeparator);
        if (text != path) SetPath(text);
    }
    return QFrame::eventFilter(watched, event);
}

void TPanelSerwer::Browse() {
    if (readOnly_) return;
    std::string folder = pathEdit_->text().toStdString();
    // The edit's current text is the dialog's starting folder; the edit changes only when a folder
    // is chosen.
    if (ui_.BrowseForFolder("Proszę wskazać folder baz danych", folder)) SetPath(WithTrailingPathSeparator(folder));
}

}  // namespace marlo
