/*
 * Builds the fixed-size About box from the web settings: an icon, two text lines, three captioned
 * hyperlinks and an OK button, all placed in dialog units. Each link shows its address without the
 * scheme but opens the full address. The constructor stores the three links in member pointers,
 * and Link maps a control id back to one of them.
 */
#include "shell/AboutDlg.h"

#include "shell/DialogUnits.h"
#include "shell/HyperLink.h"
#include "shell/QuellinSettings.h"
#include "shell/Resources.h"

#include <QLabel>
#include <QPushButton>

namespace quellin {

namespace {
// What a link shows: the address without its scheme.
QString Shown(const QString& url) {
    // Only the first matching prefix is removed, so a mailto: address shows as just the mail
    // address, and text with no listed scheme is returned unchanged.
    QString text = url;
    for (const char* scheme : {"mailto:", "https://", "http://"}) {
        if (text.startsWith(QLatin1String(scheme))) {
            text.remove(0, static_cast<int>(qstrlen(scheme)));
            break;
        }
    }
    return text;
}
} // namespace

// Geometry is given in dialog units through DluRect, so the layout scales with the dialog font set
// just before.
CAboutDlg::CAboutDlg(const WebSettings& web, QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("About Quellin"));
    setFont(DialogFont());
    auto* icon = new QLabel(this);
    icon->setPixmap(LoadIcon(128).pixmap(32, 32));
    icon->setGeometry(DluRect(11, 14, 21, 20));
    auto* title = new QLabel(QStringLiteral("Quellin, Version 1.0"), this);
    title->setGeometry(DluRect(40, 10, 170, 8));
    auto* line = new QLabel(QStringLiteral("Eight-ball pool by Tovel Games"), this);
    line->setGeometry(DluRect(40, 22, 170, 8));

    // The row keeps a reference to the caller's WebSettings string and a pointer to the member
    // that will receive the link; it only lives for the constructor.
    struct LinkRow {
        const char* caption;
        const QString& url;
        CHyperLink** link;
        int id;
    };
    const LinkRow rows[] = {{"Contact:", web.contact, &m_pContact, IDC_CONTACT},
                            {"Questions:", web.questions, &m_pQuestions, IDC_QUESTIONS},
                            {"Web site:", web.site, &m_pWebSite, IDC_WEBSITE}};
    // Rows are stacked 12 dialog units apart, so the three links land at y 40, 52 and 64, above
    // the OK button at 80.
    int y = 40;
    for (const LinkRow& row : rows) {
        auto* caption = new QLabel(QString::fromLatin1(row.caption), this);
        caption->setGeometry(DluRect(40, y, 40, 8));
        auto* link = new CHyperLink(Shown(row.url), this);
        // The object name carries the control id as text; Link does not use it and looks links up
        // by the switch below instead.
        link->setObjectName(QString::number(row.id));
        link->setGeometry(DluRect(82, y, 128, 8));
        link->SetURL(row.url);
        *row.link = link;
        y += 12;
    }
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setGeometry(DluRect(165, 80, 50, 14));
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, this, &CAboutDlg::accept);
    // The dialog cannot be resized, so the absolute child positions stay valid.
    setFixedSize(DluToPixelsX(222), DluToPixelsY(101));
}

// Any id other than the three link ids gives nullptr.
CHyperLink* CAboutDlg::Link(int id) const {
    switch (id) {
    case IDC_CONTACT:
        return m_pContact;
    case IDC_QUESTIONS:
        return m_pQuestions;
    case IDC_WEBSITE:
        return m_pWebSite;
    default:
        return nullptr;
    }
}

} // namespace quellin
