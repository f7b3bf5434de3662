#pragma once
// The about box (template 100) with its three links: contact, questions and web site.

#include <QDialog>

namespace quellin {

class CHyperLink;
struct WebSettings;

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    enum ControlId { IDC_CONTACT = 1033, IDC_QUESTIONS = 1071, IDC_WEBSITE = 1034 };

    explicit CAboutDlg(const WebSettings& web, QWidget* parent = nullptr);

    CHyperLink* Link(int id) const;

private:
    CHyperLink* m_pContact = nullptr;
    CHyperLink* m_pQuestions = nullptr;
    CHyperLink* m_pWebSite = nullptr;
};

} // namespace quellin
