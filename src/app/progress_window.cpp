/*
 * Runs one migration stage in a modal window. The copy stage checks which source databases exist
 * and backs up each selected configuration. The restore stage migrates users, then restores and
 * converts each database. RunStage builds the window, sets the progress range and connects
 * tmrStart to the stage; the first show starts that timer, and its first timeout calls Start,
 * which runs the whole stage synchronously. Engines and the converter call KeepResponsive and
 * Step, which process events so the abort button, closing and the clock still work. Aborting only
 * sets modalResult_ and the engine's abort flag; Finish ends exec.
 */
#include "app/progress_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <system_error>

#include "app/header_banner.h"
#include "app/settings_file.h"
#include "app/ui_services.h"
#include "base/text_utils.h"
#include "config/data_module.h"
#include "convert/convert_database.h"
#include "copy/kopia_db.h"
#include "copy/user_migration.h"
#include "server/server_rules.h"

namespace marlo {

namespace fs = std::filesystem;

namespace {

// Start shows one of these two texts in bold above the database label.
constexpr char kCopyDescription[] = "Trwa kopiowanie baz danych Marlo SQL";
constexpr char kRestoreDescription[] = "Trwa odtwarzanie i konwersja baz danych Marlo SQL";
// Added to the message list when the abort button is pressed, but not when the window is closed.
constexpr char kAbortLine[] = "Operację przerwano na życzenie użytkoniwka.";

QString ToQt(const std::string& text) { return QString::fromStdString(text); }

// The picture in the middle of the window: databases going from the old server to the new one,
// drawn to any size and scaling.
class TMigrationPicture : public QWidget {
public:
    explicit TMigrationPicture(QWidget* parent) : QWidget(parent) {
        // The picture is added to the body with stretch 1, so it takes the height the fixed window
        // leaves free.
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    }
    QSize sizeHint() const override { return {729, 329}; }
    QSize minimumSizeHint() const override { return {240, 120}; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // The half-pixel inset puts the one-pixel border on pixel centres, so the antialiased edge
        // is not clipped.
        const QRectF area = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);

        QLinearGradient background(area.topLeft(), area.bottomLeft());
        background.setColorAt(0.0, QColor(0xf7, 0xfa, 0xfe));
        background.setColorAt(1.0, QColor(0xe3, 0xec, 0xf8));
        painter.setPen(QPen(QColor(0xb8, 0xc8, 0xdc), 1));
        painter.setBrush(background);
        painter.drawRoundedRect(area, 6, 6);

        // The scale of the drawing: seven units across and three down must fit. For the 729×329
        // hint, the adjusted area is 728×328, giving min(104, 109.3) = 104 pixels.
        const qreal unit = std::min(area.width() / 7.0, area.height() / 3.0);
        // The baseline is raised 0.15 unit above the centre.
        const qreal middle = area.center().y() - unit * 0.15;
        const QPointF oldCentre(area.left() + area.width() * 0.22, middle);
        const QPointF newCentre(area.left() + area.width() * 0.78, middle);
        DrawDatabase(painter, oldCentre, unit, QColor(0x8a, 0x99, 0xad), QStringLiteral("2.5"));
        DrawDatabase(painter, newCentre, unit, QColor(0x2b, 0x64, 0xb0), QStringLiteral("4.0"));

        // The way between them: a broad arrow with three backup files on it.
        const qreal left = oldCentre.x() + unit * 1.0;
        // Each database is 1.5 units wide, so its half-width is 0.75. Stopping one unit from each
        // centre leaves 0.25 unit between the arrow and each cylinder.
        const qreal right = newCentre.x() - unit * 1.0;
        // This is the half-thickness of the shaft. The head flares to 2.6 times it (0.416 unit)
        // and is 0.45 unit long.
        const qreal shaft = unit * 0.16;
        QPainterPath arrow;
        arrow.moveTo(left, middle - shaft);
        arrow.lineTo(right - unit * 0.45, middle - shaft);
        arrow.lineTo(right - unit * 0.45, middle - shaft * 2.6);
        arrow.lineTo(right, middle);
        arrow.lineTo(right - unit * 0.45, middle + shaft * 2.6);
        arrow.lineTo(right - unit * 0.45, middle + shaft);
        arrow.lineTo(left, middle + shaft);
        arrow.closeSubpath();
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xe8, 0x8a, 0x1e));
        painter.drawPath(arrow);

        const qreal fileWidth = unit * 0.42;
        const qreal fileHeight = unit * 0.54;
        for (int i = 0; i < 3; ++i) {
            // The files are centred in three equal thirds of the shaft, with the head left out.
            // For a shaft of length S starting at L, the centres are L+S/6, L+S/2 and L+5S/6.
            const qreal x = left + (right - left - unit * 0.45) * (i + 0.5) / 3.0 - fileWidth / 2;
            // The files' bottoms are 0.41 unit above the middle, clear of the shaft's top edge at
            // 0.16.
            const QRectF file(x, middle - unit * 0.95, fileWidth, fileHeight);
            const qreal fold = fileWidth * 0.3;
            QPainterPath page;
            page.moveTo(file.topLeft());
            page.lineTo(file.right() - fold, file.top());
            page.lineTo(file.right(), file.top() + fold);
            page.lineTo(file.bottomRight());
            page.lineTo(file.bottomLeft());
            page.closeSubpath();
            painter.setPen(QPen(QColor(0x6f, 0x7f, 0x94), 1));
            painter.setBrush(Qt::white);
            painter.drawPath(page);
            painter.setPen(QPen(QColor(0xb0, 0xbc, 0xcc), 1));
            for (int line = 1; line <= 3; ++line) {
                // The three text lines lie at 43%, 61% and 79% of the file's height.
                const qreal y = file.top() + fileHeight * (0.25 + 0.18 * line);
                painter.drawLine(QPointF(file.left() + fileWidth * 0.18, y), QPointF(file.right() - fileWidth * 0.18, y));
            }
        }
    }

private:
    // Draws a shaded cylinder 1.5 units wide and 1.7 tall with a lid ellipse 0.38 unit high, and
    // writes the text on its front.
    static void DrawDatabase(QPainter& painter, QPointF centre, qreal unit, const QColor& colour, const QString& text) {
        const qreal width = unit * 1.5;
        const qreal height = unit * 1.7;
        const qreal lid = unit * 0.38;
        const QRectF body(centre.x() - width / 2, centre.y() - height / 2, width, height);

        QLinearGradient shade(body.topLeft(), body.topRight());
        shade.setColorAt(0.0, colour.darker(115));
        shade.setColorAt(0.45, colour.lighter(130));
        shade.setColorAt(1.0, colour.darker(125));
        QPainterPath cylinder;
        cylinder.moveTo(body.left(), body.top() + lid / 2);
        cylinder.lineTo(body.left(), body.bottom() - lid / 2);
        // The outline closes through a half-ellipse at the bottom and another at the top. The full
        // lid is painted over the top afterwards.
        cylinder.arcTo(QRectF(body.left(), body.bottom() - lid, width, lid), 180, 180);
        cylinder.lineTo(body.right(), body.top() + lid / 2);
        cylinder.arcTo(QRectF(body.left(), body.top(), width, lid), 0, -180);
        painter.setPen(QPen(colour.darker(150), 1.2));
        painter.setBrush(shade);
        painter.drawPath(cylinder);
        // One ring under the lid, as on a stack of disks; the version below it.
        painter.setBrush(Qt::NoBrush);
        const qreal ring = body.top() + (height - lid) * 0.22;
        // QPainter::drawArc takes sixteenths of a degree, hence the factor 16; the lower half of
        // the ellipse is drawn.
        painter.drawArc(QRectF(body.left(), ring, width, lid), 180 * 16, 180 * 16);
        painter.setBrush(colour.lighter(150));
        // The lid is painted last, so it covers the top of the cylinder's outline.
        painter.drawEllipse(QRectF(body.left(), body.top(), width, lid));

        QFont font = painter.font();
        font.setBold(true);
        // The text is 0.42 unit high, but never under 8 pixels, so it stays legible in a small
        // window.
        font.setPixelSize(std::max(8, static_cast<int>(unit * 0.42)));
        painter.setFont(font);
        painter.setPen(Qt::white);
        // The text is centred in the band between the ring and half a lid above the bottom.
        painter.drawText(QRectF(body.left(), ring + lid, width, body.bottom() - ring - lid * 1.5), Qt::AlignCenter, text);
    }
};

// The login dialog of the user migration, through the program's dialogs.
class TUiLoginDialog : public ILoginDialog {
public:
    explicit TUiLoginDialog(IUiServices& ui) : ui_(ui) {}
    // Forwards to the program's login dialog. User and Password are passed by reference and filled
    // there; its result is returned.
    bool Login(const std::string& ConfigurationName, std::string& User, std::string& Password) override {
        return ui_.Login(ConfigurationName, User, Password);
    }

private:
    IUiServices& ui_;
};

// Throws for a number that is not an integer. Inside a stage, Start catches this and records it as
// an error line.
int CompanyNumber(const TCompanyLine& line) {
    if (std::optional<int> number = line.Number()) return *number;
    throw std::runtime_error("'" + line.NumberText() + "' is not a valid integer value");
}

// An empty name, or an error while checking, counts as no folder.
bool FolderExists(const std::string& folder) {
    std::error_code error;
    return !folder.empty() && fs::is_directory(fs::path(folder), error);
}

// An error while checking counts as a missing file.
bool FileExists(const std::string& file) {
    std::error_code error;
    return fs::exists(fs::path(file), error);
}

// Megabytes below a gigabyte, with a decimal comma.
QString SizeText(std::uintmax_t bytes) {
    // Example: 1,572,864 bytes is 1.5 MB, shown as "1,5 MB". 2,147,483,648 bytes is 2048 MB, which
    // is not below 1024, so it is shown as "2,00 GB".
    constexpr double kMegabyte = 1024.0 * 1024.0;
    const double megabytes = static_cast<double>(bytes) / kMegabyte;
    const QString text = megabytes < 1024.0 ? QString::number(megabytes, 'f', 1) + QStringLiteral(" MB")
                                             : QString::number(megabytes / 1024.0, 'f', 2) + QStringLiteral(" GB");
    return QString(text).replace(QLatin1Char('.'), QLatin1Char(','));
}

}  // namespace

// A negative Percent() means the total is unknown, so only the done size is shown. Example: a
// restore with Percent() 50, 512 MB done of 1024 MB, after 10 s, gives "Odtwarzanie: 50 % (512,0
// MB z 1,00 GB), 51,2 MB/s".
std::string DatabaseProgressText(const TGbakProgress& progress) {
    QString text = progress.Restore ? QStringLiteral("Odtwarzanie: ") : QStringLiteral("Kopiowanie: ");
    const int percent = progress.Percent();
    if (percent >= 0)
        text += QStringLiteral("%1 % (%2 z %3)").arg(percent).arg(SizeText(progress.Done), SizeText(progress.Total));
    else
        text += SizeText(progress.Done);
    // A speed over the first moments says little.
    if (progress.Elapsed >= std::chrono::seconds(1)) {
        const double seconds = std::chrono::duration<double>(progress.Elapsed).count();
        // The rate is averaged over the whole elapsed time, not over the latest interval.
        const double rate = static_cast<double>(progress.Done) / seconds / (1024.0 * 1024.0);
        text += QStringLiteral(", ") + QString::number(rate, 'f', 1).replace(QLatin1Char('.'), QLatin1Char(',')) +
                QStringLiteral(" MB/s");
    }
    return text.toStdString();
}

// The global database always comes first, with number -1. After it come the company and
// attachments databases of each line, in line order. A line with neither flag is skipped before
// its number is parsed, so a bad number there cannot throw.
std::vector<TStageDatabase> StageDatabases(const TConfigurationInfo& configuration) {
    const std::string& name = configuration.Name;
    std::vector<TStageDatabase> databases{{kGlobalDatabase, -1, "Konfiguracja " + name + " - dane globalne"}};
    for (const TCompanyLine& line : *configuration.Companies) {
        if ((line.Flags & kBothDatabasesFlags) == 0) continue;
        const int number = CompanyNumber(line);
        const std::string company = "Konfiguracja " + name + " firma " + line.ShortName();
        if (line.Flags & kCompanyDatabaseFlag) databases.push_back({kCompanyDatabase, number, company + " - dane firmowe"});
        if (line.Flags & kAttachmentsDatabaseFlag) databases.push_back({kAttachmentsDatabase, number, company + " - załączniki"});
    }
    return databases;
}

TfrmProgress::TfrmProgress(const TStageServices& services, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      services_(services) {
    // The window flags give a title bar with a system menu and a close button only.
    setWindowTitle(QStringLiteral("Konwersja baz danych"));
    setFont(QFont(QStringLiteral("Verdana")));
    setModal(true);
    BuildComponents();
    // The size is fixed after the layout is built; lblOpisBazy wraps within it.
    setFixedSize(750, 549);
}

TfrmProgress::~TfrmProgress() = default;

void TfrmProgress::BuildComponents() {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    Image1 = new THeaderBanner(QStringLiteral("Konwersja baz danych Marlo SQL"), this);
    Image1->setFixedHeight(80);
    layout->addWidget(Image1);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(10, 10, 11, 10);
    body->setSpacing(4);
    // The body gets all the height below the 80-pixel banner.
    layout->addLayout(body, 1);

    Image2 = new TMigrationPicture(this);
    body->addWidget(Image2, 1);
    body->addSpacing(6);

    lblOpisOperacji = new QLabel(this);
    QFont bold = lblOpisOperacji->font();
    bold.setBold(true);
    lblOpisOperacji->setFont(bold);
    body->addWidget(lblOpisOperacji);

    lblOpisBazy = new QLabel(this);
    lblOpisBazy->setTextFormat(Qt::PlainText);
    // A long configuration or company name wraps instead of widening the fixed window.
    lblOpisBazy->setWordWrap(true);
    // The Ignored horizontal policy makes the label take the layout's width, instead of its text
    // setting the width.
    lblOpisBazy->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    body->addWidget(lblOpisBazy);

    lblPostepBazy = new QLabel(this);
    lblPostepBazy->setTextFormat(Qt::PlainText);
    body->addWidget(lblPostepBazy);

    ProgressBar1 = new QProgressBar(this);
    // The bar shows no text; lblPostep shows the counts.
    ProgressBar1->setTextVisible(false);
    body->addWidget(ProgressBar1);

    auto* bottom = new QHBoxLayout;
    bottom->setSpacing(16);
    lblPostep = new QLabel(this);
    lblCzas = new QLabel(this);
    btnPrzerwij = new QPushButton(QStringLiteral("Przerwij"), this);
    // Without auto-default, Enter does not press Przerwij.
    btnPrzerwij->setAutoDefault(false);
    btnPrzerwij->setMinimumWidth(100);
    bottom->addWidget(lblPostep);
    bottom->addWidget(lblCzas);
    bottom->addStretch(1);
    bottom->addWidget(btnPrzerwij);
    body->addSpacing(4);
    body->addLayout(bottom);

    tmrStart = new QTimer(this);
    // Repeats every 500 ms until Start stops it on the first timeout. RunStage connects its slot.
    tmrStart->setInterval(500);
    tmrStart->setSingleShot(false);

    tmrCzas_ = new QTimer(this);
    tmrCzas_->setInterval(1000);
    // The stage runs inside a timer slot, so this clock only ticks when the stage processes
    // events.
    connect(tmrCzas_, &QTimer::timeout, this, [this] { UpdateStatus(); });
    connect(btnPrzerwij, &QPushButton::clicked, this, [this] { btnPrzerwijClick(); });
}

// Counts one global database for each selected configuration plus one per set flag. Example: a
// selected configuration with one line flagged for both databases and one for the company only
// gives 1+2+1 = 4. CheckSourceDatabases clears the flags of missing databases, so counting after
// it gives the real number.
int TfrmProgress::CountDatabases() const {
    const TdmMain& dm = services_.DataModule;
    int count = 0;
    for (int i = 0; i < dm.ConfigurationCount(); ++i) {
        const TConfigurationInfo configuration = dm.GetConfiguration(i);
        if (!configuration.Selected) continue;
        ++count;
        for (const TCompanyLine& line : *configuration.Companies) {
            if (line.Flags & kCompanyDatabaseFlag) ++count;
            if (line.Flags & kAttachmentsDatabaseFlag) ++count;
        }
    }
    return count;
}

void TfrmProgress::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // Only the first show that the program itself causes starts the stage. Spontaneous shows from
    // the window system, and any later show, do not restart it.
    if (!shown_ && !event->spontaneous()) {
        shown_ = true;
        FormShow();
    }
}

// The first timeout, 500 ms later, begins the stage once the window is on screen.
void TfrmProgress::FormShow() { tmrStart->start(); }

void TfrmProgress::StartCopy() { Start(kCopyDescription, &TfrmProgress::CopyStage); }

void TfrmProgress::StartRestore() { Start(kRestoreDescription, &TfrmProgress::RestoreStage); }

void TfrmProgress::Start(const char* description, bool (TfrmProgress::*stage)()) {
    tmrStart->stop();
    // Events processed during a stage can reach this slot again; a second call returns without
    // doing anything.
    if (running_) return;
    lblOpisOperacji->setText(QString::fromUtf8(description));
    elapsed_.start();
    UpdateStatus();
    tmrCzas_->start();
    // The window is painted and brought forward, and pending events are handled. A close or abort
    // already queued therefore sets modalResult_ before any work begins.
    repaint();
    raise();
    activateWindow();
    QCoreApplication::processEvents();
    if (modalResult_ != TModalResult::None) {  // closed before the stage began
        Finish();
        return;
    }

    // While running_ is set, aborting and closing only set flags; the stage itself decides when to
    // stop.
    running_ = true;
    bool success = false;
    try {
        // The stage runs to its end here. The dialog's own event loop is blocked except through
        // processEvents calls inside the stage.
        success = (this->*stage)();
    } catch (const std::exception& error) {
        // An error that escapes an engine or the settings writer ends the stage like any failure.
        Messages->push_back(std::string("Błąd: ") + error.what());
    } catch (...) {
        Messages->push_back("Błąd: nieznany błąd.");
    }
    running_ = false;
    Engine = nullptr;
    tmrCzas_->stop();
    // The stage's return value alone decides between accepting and rejecting.
    modalResult_ = success ? TModalResult::Ok : TModalResult::Cancel;
    Finish();
}

void TfrmProgress::Finish() {
    tmrStart->stop();
    tmrCzas_->stop();
    // This ends exec; only an Ok result accepts.
    QDialog::done(modalResult_ == TModalResult::Ok ? QDialog::Accepted : QDialog::Rejected);
}

// If no stage is running, the dialog ends at once. Otherwise the stage sees Cancel at its next
// Step or modalResult_ check.
void TfrmProgress::btnPrzerwijClick() {
    if (Messages) Messages->push_back(kAbortLine);
    // Acknowledged at once; in stage 1 the running backup stops through the engine's abort.
    btnPrzerwij->setEnabled(false);
    if (Engine) Engine->SetAbort(true);
    modalResult_ = TModalResult::Cancel;
    if (!running_) Finish();
}

void TfrmProgress::RequestClose() {
    // Closing asks for the same stop as the abort button, without its line.
    if (modalResult_ == TModalResult::None) modalResult_ = TModalResult::Cancel;
    btnPrzerwij->setEnabled(false);
    if (Engine) Engine->SetAbort(true);
    if (!running_) Finish();
}

void TfrmProgress::closeEvent(QCloseEvent* event) {
    // The event is always ignored; the dialog closes only through Finish.
    event->ignore();
    RequestClose();
}

// Every rejection path of the dialog goes through RequestClose, so it never closes under a running
// stage.
void TfrmProgress::reject() { RequestClose(); }

void TfrmProgress::keyPressEvent(QKeyEvent* event) {
    // Escape does not close the window; only the button and the close button stop a stage.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TfrmProgress::KeepResponsive() {
    // The engines call often (every statement of a conversion); a few dozen rounds a second suffice.
    if (lastEvents_.isValid() && lastEvents_.elapsed() < 30) return;
    lastEvents_.start();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TfrmProgress::UpdateStatus() {
    // For example: "Bazy danych: 3 z 7".
    lblPostep->setText(QStringLiteral("Bazy danych: %1 z %2").arg(finished_).arg(ProgressBar1->maximum()));
    const qint64 seconds = elapsed_.isValid() ? elapsed_.elapsed() / 1000 : 0;
    // Example: 3725 s gives "Czas: 1:02:05". Hours are not padded.
    lblCzas->setText(QStringLiteral("Czas: %1:%2:%3")
                         .arg(seconds / 3600)
                         .arg(seconds / 60 % 60, 2, 10, QLatin1Char('0'))
                         .arg(seconds % 60, 2, 10, QLatin1Char('0')));
}

bool TfrmProgress::Step() {
    ++finished_;
    // The bar is capped at its maximum, even if more databases finish than were counted.
    ProgressBar1->setValue(std::min(ProgressBar1->maximum(), ProgressBar1->value() + 1));
    UpdateStatus();
    // Events are processed here so a click on Przerwij is seen. The result is true, meaning stop,
    // when any modal result is set or the engine was aborted.
    QCoreApplication::processEvents();
    return modalResult_ != TModalResult::None || (Engine != nullptr && Engine->Abort());
}

void TfrmProgress::PrepareEngine(TKopiaDB& engine) {
    // The engine keeps its own tool folder unless the services name one.
    if (!services_.ToolFolder.empty()) engine.ToolFolder = services_.ToolFolder;
    engine.BusyIndicator = [](bool busy) {
        if (busy)
            QApplication::setOverrideCursor(Qt::BusyCursor);
        else
            QApplication::restoreOverrideCursor();
    };
    // This captures the engine by reference. Every engine is a local of the stage method that
    // prepares it, and it lives as long as that method runs.
    engine.KeepResponsive = [this, &engine] {
        ShowDatabaseProgress(engine, false);
        KeepResponsive();
    };
    // A backup reads its source's page size and size through it.
    engine.Connection = &services_.DataModule.dbMarlo;
}

void TfrmProgress::ShowDatabase(const std::string& label) {
    lblOpisBazy->setText(ToQt(label));
    // The repaint is immediate because the next work blocks until events are processed. Clearing
    // the progress and the throttle lets the first figure for this database show at once.
    lblOpisBazy->repaint();
    lblPostepBazy->clear();
    lastDatabaseProgress_.invalidate();
}

void TfrmProgress::ShowDatabaseProgress(const TKopiaDB& engine, bool final) {
    // Twice a second is as often as a figure can be read.
    if (!final && lastDatabaseProgress_.isValid() && lastDatabaseProgress_.elapsed() < 500) return;
    lastDatabaseProgress_.start();
    if (const std::optional<TGbakProgress> progress = engine.CurrentProgress())
        lblPostepBazy->setText(ToQt(DatabaseProgressText(*progress)));
}

// Tests each flagged company and attachments database of every selected configuration, and
// rewrites the line's flags to keep only those found. Result 0 means found; result 1 means
// missing, which is reported and the flag dropped. Any other result ends the stage. The global
// database is not tested.
bool TfrmProgress::CheckSourceDatabases() {
    TdmMain& dm = services_.DataModule;
    TKopiaDB engine(*Messages);
    PrepareEngine(engine);
    Engine = &engine;
    // Release clears Engine on every exit, including early returns and exceptions, because the
    // engine is a local.
    struct Release {
        TKopiaDB*& engine;
        ~Release() { engine = nullptr; }
    } release{Engine};

    for (int i = 0; i < dm.ConfigurationCount(); ++i) {
        const TConfigurationInfo configuration = dm.GetConfiguration(i);
        if (!configuration.Selected) continue;
        engine.User = configuration.User;
        engine.Password = configuration.Password;
        const int extension = configuration.UseGdbExtension ? kGdbExtension : kFdbExtension;
        for (TCompanyLine& line : *configuration.Companies) {
            int flags = 0;
            // A line with a blank number gets flags 0, so none of its databases are copied.
            if (!Trim(line.NumberText()).empty()) {
                for (const auto& [flag, kind] : {std::pair{kCompanyDatabaseFlag, kCompanyDatabase},
                                                 std::pair{kAttachmentsDatabaseFlag, kAttachmentsDatabase}}) {
                    if ((line.Flags & flag) == 0) continue;
                    const std::string file = DatabaseFileName(kind, extension, CompanyNumber(line));
                    KeepResponsive();
                    switch (engine.CheckDatabase(dm.dbMarlo, TdmMain::SourceServerPrefix(configuration) + file)) {
                    case 0: flags += flag; break;
                    case 1:
                        Messages->push_back("W konfiguracji " + configuration.Name + " baza danych " + file +
                                            " nie istnieje i zostanie pominięta.");
                        break;
                    default: return false;
                    }
                }
            }
            line.Flags = flags;
        }
    }
    return true;
}

bool TfrmProgress::CopyStage() {
    if (!CheckSourceDatabases()) return false;
    if (modalResult_ != TModalResult::None) return false;  // stopped during the test: nothing written
    // The databases found missing are left out, so the range is counted again.
    ProgressBar1->setMaximum(std::max(1, CountDatabases()));
    UpdateStatus();
    // The hook runs after the check and before the backup folder is made.
    if (BeforeBackup) BeforeBackup();

    TdmMain& dm = services_.DataModule;
    const std::string folder = dm.BackupFolder();
    // This records whether this run creates the folder, which decides whether the cleanup may
    // remove it.
    const bool folderExisted = FolderExists(folder);
    if (!folderExisted) {
        std::error_code error;
        fs::create_directories(fs::path(folder), error);
        if (!FolderExists(folder)) {
            ShowError(services_.Ui, "Nie udało się utworzyć folderu na kopie baz danych.");
            return false;
        }
    }
    // A failed stage removes the folder only when it made it and no backup is in it: the empty
    // configuration folders the engine made go first, files are never removed.
    struct RemoveCreatedFolder {
        const TdmMain& dm;
        const std::string& folder;
        bool active;
        bool done = false;
        // fs::remove fails on a directory that is not empty. That is how any folder still holding
        // a backup is kept; the error is ignored.
        ~RemoveCreatedFolder() {
            if (!active || done) return;
            std::error_code error;
            for (int i = 0; i < dm.ConfigurationCount(); ++i) {
                const fs::path sub(folder + TKopiaDB::ConfigurationFolderName(dm.GetConfiguration(i).Name));
                if (fs::is_directory(sub, error)) fs::remove(sub, error);
            }
            fs::remove(fs::path(folder), error);
        }
    } cleanup{dm, folder, !folderExisted};

    TKopiaDB engine(*Messages);
    PrepareEngine(engine);
    Engine = &engine;
    struct Release {
        TKopiaDB*& engine;
        ~Release() { engine = nullptr; }
    } release{Engine};

    for (int i = 0; i < dm.ConfigurationCount(); ++i) {
        if (!dm.GetConfiguration(i).Selected) continue;
        // The first configuration that fails ends the stage; backups already made stay.
        if (!BackupConfiguration(engine, i)) return false;
    }
    // On success, the folder is kept even if this run created it.
    cleanup.done = true;
    if (!services_.StartedByInstaller) ShowInformation(services_.Ui, "Wykonano kopie wszystkich baz danych.");
    return true;
}

// Backs up the databases in StageDatabases order into the backup folder plus the configuration's
// folder name. The page size is recorded under the .fdb name whatever the source's extension,
// because RestoreDatabase looks it up by the .fdb name.
bool TfrmProgress::BackupConfiguration(TKopiaDB& engine, int index) {
    const TConfigurationInfo configuration = services_.DataModule.GetConfiguration(index);
    engine.User = configuration.User;
    engine.Password = configuration.Password;
    const std::string folder = services_.DataModule.BackupFolder() + TKopiaDB::ConfigurationFolderName(configuration.Name);
    const int extension = configuration.UseGdbExtension ? kGdbExtension : kFdbExtension;
    for (const TStageDatabase& database : StageDatabases(configuration)) {
        ShowDatabase(database.Label);
        const std::string file = DatabaseFileName(database.Kind, extension, database.Number);
        if (!engine.Backup(TdmMain::SourceServerPrefix(configuration) + file, file, folder)) return false;
        ShowDatabaseProgress(engine, true);
        // Stage 2 restores the database with the page size it has now.
        if (engine.SourceSize() && !services_.SettingsFile.empty())
            WriteSourcePageSize(services_.SettingsFile, configuration.Name,
                                DatabaseFileName(database.Kind, kFdbExtension, database.Number),
                                engine.SourceSize()->PageSize);
        if (Step()) return false;
    }
    // A backup that returned true can still have been stopped by the abort flag.
    return !engine.Abort();
}

bool TfrmProgress::RestoreStage() {
    TdmMain& dm = services_.DataModule;
    // Not made Engine: the abort button does not reach a restore; the stage ends at the next Step.
    TKopiaDB engine(*Messages);
    PrepareEngine(engine);

    TUiLoginDialog loginDialog(services_.Ui);
    TUserLoginSources logins;
    logins.LoginDialog = &loginDialog;
    // Users of all selected configurations are migrated before any restore. The first failure ends
    // the stage with nothing restored.
    for (int i = 0; i < dm.ConfigurationCount(); ++i) {
        if (!dm.GetConfiguration(i).Selected) continue;
        KeepResponsive();
        if (!MigrateDatabaseUser(dm, i, *Messages, logins)) return false;
    }
    if (modalResult_ != TModalResult::None) return false;

    for (int i = 0; i < dm.ConfigurationCount(); ++i) {
        const TConfigurationInfo configuration = dm.GetConfiguration(i);
        if (!configuration.Selected) continue;
        engine.User = configuration.User;
        engine.Password = configuration.Password;
        for (const TStageDatabase& database : StageDatabases(configuration)) {
            ShowDatabase(database.Label);
            if (!RestoreDatabase(engine, i, database)) return false;
            if (Step()) return false;
        }
        // The close flag and the abort flag are checked again after each configuration.
        if (modalResult_ != TModalResult::None || engine.Abort()) return false;
    }
    if (!services_.StartedByInstaller)
        ShowInformation(services_.Ui, "Migracja wybranych baz danych została pomyślnie ukończona.");
    return true;
}

// Resumes from the state saved in the settings file. Converted skips the database; Restored runs
// only the conversion; anything else restores, then converts. Example: a run that restored a
// database but failed to convert it left Restored, so the next run goes straight to
// ConvertDatabase.
bool TfrmProgress::RestoreDatabase(TKopiaDB& engine, int index, const TStageDatabase& database) {
    TdmMain& dm = services_.DataModule;
    const TConfigurationInfo configuration = dm.GetConfiguration(index);
    const std::string file = DatabaseFileName(database.Kind, kFdbExtension, database.Number);
    const std::string target = TdmMain::TargetServerPrefix(configuration) + file;
    const std::string& settings = services_.SettingsFile;
    const TRestoreProgress progress =
        settings.empty() ? TRestoreProgress::None : ReadRestoreProgress(settings, configuration.Name, file, target);

    if (progress == TRestoreProgress::Converted) {
        Messages->push_back("Info: Baza danych " + target +
                            " została odtworzona i skonwertowana w poprzednim przebiegu; pominięto ją.");
        return true;
    }
    if (progress == TRestoreProgress::Restored) {
        Messages->push_back("Info: Baza danych " + target +
                            " została odtworzona w poprzednim przebiegu; uruchamianie konwersji.");
    } else {
        const std::string folder = dm.BackupFolder() + TKopiaDB::ConfigurationFolderName(configuration.Name);
        const bool backupExists = FileExists(TKopiaDB::BackupFileName(folder, file));
        // Whether the target is missing now, so that a failed restore drops only what it made itself.
        const bool targetMissing = backupExists && engine.CheckDatabase(dm.dbMarlo, target) == 1;
        // With no settings file the page size is 0.
        const std::int64_t pageSize = settings.empty() ? 0 : ReadSourcePageSize(settings, configuration.Name, file);
        if (!engine.Restore(target, file, folder, pageSize)) {
            if (targetMissing) DropRestoredTarget(configuration, target);
            return false;
        }
        ShowDatabaseProgress(engine, true);
        // Restored is recorded only when the backup file was present before the restore.
        if (backupExists && !settings.empty())
            WriteRestoreProgress(settings, configuration.Name, file, target, TRestoreProgress::Restored);
    }
    KeepResponsive();
    bool converted = false;
    {
        QApplication::setOverrideCursor(Qt::BusyCursor);
        // The destructor restores the cursor on every exit from this block, including an exception
        // from ConvertDatabase.
        struct RestoreCursor {
            ~RestoreCursor() { QApplication::restoreOverrideCursor(); }
        } restoreCursor;
        converted = ConvertDatabase(dm, index, database.Number, *Messages, database.Kind, [this] { KeepResponsive(); });
    }
    if (!converted) return false;
    // Recording Converted makes any later run skip this database.
    if (!settings.empty()) WriteRestoreProgress(settings, configuration.Name, file, target, TRestoreProgress::Converted);
    return true;
}

// Reconnects as the configuration's user and drops the target database. A failed attach returns
// silently; a failed drop is reported. After an attempted drop, the connection is closed again
// either way.
void TfrmProgress::DropRestoredTarget(const TConfigurationInfo& configuration, const std::string& target) {
    TdmMain& dm = services_.DataModule;
    // Any open connection is closed before attaching to the target.
    dm.DisconnectDatabase();
    try {
        dm.dbMarlo.Attach(target, AttachParams(configuration.User, configuration.Password));
    } catch (const std::exception&) {
        return;  // nothing was left behind, or nothing this login can reach
    }
    try {
        dm.dbMarlo.DropDatabase();
        Messages->push_back("Info: Usunięto niepełną bazę danych " + target + " pozostawioną przez nieudane odtwarzanie.");
    } catch (const std::exception& error) {
        Messages->push_back("Błąd: nie udało się usunąć niepełnej bazy danych " + target + ". Powód:\r\n" + error.what());
    }
    dm.DisconnectDatabase();
}

// The window is owned here, and exec blocks until Finish. The result is true only when the stage
// accepted. With no selected configuration, CountDatabases gives 0, so the range is 0 to 1.
bool RunStage(TStage kind, MessageList& messages, std::function<void()> beforeBackup, const TStageServices& services) {
    auto window = std::make_unique<TfrmProgress>(services, services.Owner);
    window->Kind = kind;
    // The connection has the window as its context, so it ends with the window. The slot picks the
    // stage from the captured kind.
    QObject::connect(window->tmrStart, &QTimer::timeout, window.get(), [w = window.get(), kind] {
        if (kind == TStage::Copy)
            w->StartCopy();
        else
            w->StartRestore();
    });
    window->ProgressBar1->setMinimum(0);
    window->ProgressBar1->setMaximum(std::max(1, window->CountDatabases()));
    window->ProgressBar1->setValue(0);
    window->lblOpisBazy->clear();
    // Messages is set before exec. Every message push in the window dereferences it without a
    // check, except the abort button's.
    window->Messages = &messages;
    window->BeforeBackup = std::move(beforeBackup);
    return window->exec() == QDialog::Accepted;
}

}  // namespace marlo
