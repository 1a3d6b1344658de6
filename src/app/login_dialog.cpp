/*
 * Builds a fixed-size modal dialog asking for a server user name and password for one named
 * configuration, and a helper that runs it. ShowLoginDialog fills the configuration label and both
 * edits, runs exec(), and copies the edits back into the caller's strings only when the dialog is
 * accepted. Ok is the default button and accepts; Anuluj rejects.
 */
#include "app/login_dialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

#include "app/header_banner.h"

namespace marlo {

// The window decorations are limited to a title, a system menu and a close button.
TfrmLogin::TfrmLogin(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint) {
    setObjectName(QStringLiteral("frmLogin"));
    setWindowTitle(QStringLiteral("Konwersja baz danych"));

    auto* image = new THeaderBanner(QStringLiteral("Konwersja baz danych"), this);
    image->setObjectName(QStringLiteral("Image1"));

    auto* lblInfo = new QLabel(QStringLiteral("Aby system MARLO działał poprawnie, program administracyjny musi teraz "
                                              "odpowiednio skonfigurować serwer baz danych."),
                               this);
    lblInfo->setObjectName(QStringLiteral("lblInfo"));
    lblInfo->setWordWrap(true);

    auto* label3 = new QLabel(QStringLiteral("Podaj parametry dostępu do serwera baz danych w konfiguracji"), this);
    label3->setObjectName(QStringLiteral("Label3"));
    label3->setWordWrap(true);

    lblKonfiguracja = new QLabel(this);
    lblKonfiguracja->setObjectName(QStringLiteral("lblKonfiguracja"));
    // Plain text makes the configuration name appear exactly as given, never read as rich text.
    lblKonfiguracja->setTextFormat(Qt::PlainText);
    lblKonfiguracja->setAlignment(Qt::AlignCenter);
    lblKonfiguracja->setWordWrap(true);
    QFont bold = lblKonfiguracja->font();
    bold.setBold(true);
    lblKonfiguracja->setFont(bold);

    edtUzytkownik = new QLineEdit(this);
    edtUzytkownik->setObjectName(QStringLiteral("edtUzytkownik"));
    edtHaslo = new QLineEdit(this);
    edtHaslo->setObjectName(QStringLiteral("edtHaslo"));
    edtHaslo->setEchoMode(QLineEdit::Password);

    auto* form = new QFormLayout;
    form->setLabelAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    auto* label2 = new QLabel(QStringLiteral("Użytkownik:"), this);
    label2->setObjectName(QStringLiteral("Label2"));
    label2->setBuddy(edtUzytkownik);
    auto* label5 = new QLabel(QStringLiteral("Hasło:"), this);
    label5->setObjectName(QStringLiteral("Label5"));
    label5->setBuddy(edtHaslo);
    form->addRow(label2, edtUzytkownik);
    form->addRow(label5, edtHaslo);

    btnAnuluj = new QPushButton(QStringLiteral("Anuluj"), this);
    btnAnuluj->setObjectName(QStringLiteral("btnAnuluj"));
    // With auto-default off, focusing Anuluj does not take the default role, and Enter from Ok,
    // away from it.
    btnAnuluj->setAutoDefault(false);
    btnOk = new QPushButton(QStringLiteral("&Ok"), this);
    btnOk->setObjectName(QStringLiteral("btnOk"));
    btnOk->setDefault(true);
    connect(btnAnuluj, &QPushButton::clicked, this, &QDialog::reject);
    connect(btnOk, &QPushButton::clicked, this, &QDialog::accept);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(btnAnuluj);
    buttons->addWidget(btnOk);

    auto* content = new QVBoxLayout;
    content->setContentsMargins(20, 16, 20, 16);
    content->setSpacing(10);
    content->addWidget(lblInfo);
    content->addWidget(label3);
    content->addWidget(lblKonfiguracja);
    content->addSpacing(4);
    content->addLayout(form);
    content->addStretch(1);
    content->addLayout(buttons);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(image);
    layout->addLayout(content);

    // Fixed size: 388 by 246 at least, larger when the texts need it (bigger fonts, scaling); wide
    // enough for the request line to fit on one line.
    const int lineWidth = label3->fontMetrics().horizontalAdvance(label3->text()) + 40 + 2;
    // For example, a 300-pixel request line gives lineWidth 342 (20 + 20 for the content margins
    // and 2 to spare). The width is then the largest of 388, the content's size hint and 342.
    const int width = std::max({388, content->sizeHint().width(), lineWidth});
    // Word-wrapped labels make the height depend on the width, so the height is computed for the
    // chosen width when the layout supports that.
    const int height = layout->hasHeightForWidth() ? layout->heightForWidth(width) : layout->sizeHint().height();
    setFixedSize(width, std::max(246, height));
    // This runs after the layout is built. ShowLoginDialog fills the user name, so typing starts
    // in the password edit.
    edtHaslo->setFocus();
}

bool ShowLoginDialog(const std::string& configurationName, std::string& user, std::string& password, QWidget* owner) {
    // A stack object: its child widgets live until the function returns, so the edits can still be
    // read after exec().
    TfrmLogin dialog(owner);
    dialog.lblKonfiguracja->setText(QString::fromStdString(configurationName));
    dialog.edtUzytkownik->setText(QString::fromStdString(user));
    dialog.edtHaslo->setText(QString::fromStdString(password));
    // Any result other than Accepted leaves user and password untouched.
    if (dialog.exec() != QDialog::Accepted) return false;
    user = dialog.edtUzytkownik->text().toStdString();
    password = dialog.edtHaslo->text().toStdString();
    return true;
}

}  // namespace marlo
