// The game form's controls: creation from the template, the cue controls, the commentary
// panel and the in-game chat.

#include "CGameView.h"

#include "CStaticCueSpin.h"
#include "CStaticPwrBar.h"
#include "GameFormLayout.h"
#include "MessageBox.h"
#include "render/StaticTable.h"
#include "shell/ChatText.h"
#include "shell/ColourEdit.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextEdit>

namespace quellin {

using namespace gameform;

namespace {

const QColor kChatOwnColour(255, 255, 255);
const QColor kChatPartnerColour(150, 150, 255);

// Texts on the wire are ANSI bytes: every character must have a code from 1 to 127.
bool IsAnsi(const QString& text) {
    for (const QChar c : text) {
        if (c.unicode() < 1 || c.unicode() > 127) {
            return false;
        }
    }
    return true;
}

} // namespace

void CGameView::CreateControls() {
    // Group box first, so that the cue controls lie above it.
    m_CueGroup = new QGroupBox("Cue Ball Control", this);
    m_CueGroup->setGeometry(ToPixels(kCueGroup));
    m_Table = PlaceControl(new CStaticTable(this), kTable, kIdTable);
    m_PwrBar = PlaceControl(new CStaticPwrBar(this), kPower, kIdPower);
    m_CueSpin = PlaceControl(new CStaticCueSpin(this), kSpin, kIdSpin);
    m_Cmtry = PlaceControl(new CStaticCmtry(this), kCommentary, kIdCommentary);
    m_ExitButton = PlaceControl(new QPushButton("EXIT - Concede", this), kExit, kIdExit);
    m_ReRackButton = PlaceControl(new QPushButton("Re-Rack", this), kReRack, kIdReRack);
    m_SoundCheck = PlaceControl(new QCheckBox("Sound", this), kSound, kIdSound);
    m_SoundCheck->setChecked(true);
    m_ChatLog = PlaceControl(new QTextEdit(this), kChatLog, kIdChatLog);
    m_ChatLog->setReadOnly(true);
    m_ChatLog->setAcceptRichText(false);
    m_ChatEdit = PlaceControl(new CColourEdit(this), kChatEdit, kIdChatEdit);
    m_ChatEdit->setMaxLength(kChatMaxChars);
    m_ChatEdit->installEventFilter(this);
    // Buttons must not steal the keyboard from the chat edit or the table.
    for (QWidget* w : {static_cast<QWidget*>(m_ExitButton), static_cast<QWidget*>(m_ReRackButton),
                       static_cast<QWidget*>(m_SoundCheck)})
        w->setFocusPolicy(Qt::NoFocus);

    connect(m_ExitButton, &QPushButton::clicked, this, [this] { OnExitConcede(); });
    connect(m_ReRackButton, &QPushButton::clicked, this, [this] { OnReRack(); });
    connect(m_SoundCheck, &QCheckBox::toggled, this, [this] { OnSound(); });

    // The table host takes no decisions about the mouse: its events come to the form's
    // handlers in form coordinates.
    connect(m_Table, &CStaticTable::leftButtonDown, this,
            [this](QPoint t) { OnLButtonDown(t + m_TableOrigin); });
    connect(m_Table, &CStaticTable::mouseMoved, this,
            [this](QPoint t) { OnMouseMove(t + m_TableOrigin); });
    connect(m_Table, &CStaticTable::leftButtonUp, this,
            [this](QPoint t) { OnLButtonUp(t + m_TableOrigin); });
    connect(m_Table, &CStaticTable::rightButtonUp, this,
            [this](QPoint t) { OnRButtonUp(t + m_TableOrigin); });

    // Chat colours: a black log, and white text on black in the edit.
    QPalette logPalette = m_ChatLog->palette();
    logPalette.setColor(QPalette::Base, Qt::black);
    logPalette.setColor(QPalette::Text, kChatOwnColour);
    m_ChatLog->setPalette(logPalette);
    m_ChatEdit->SetTextColour(kChatOwnColour);
    m_ChatEdit->SetBkColour(Qt::black);
    m_Cmtry->SetSource(this);
}

// Mouse events that land on the form itself (outside the table) go the same way.
void CGameView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        OnLButtonDown(event->position().toPoint());
}

void CGameView::mouseMoveEvent(QMouseEvent* event) {
    OnMouseMove(event->position().toPoint());
}

void CGameView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        OnLButtonUp(event->position().toPoint());
    else if (event->button() == Qt::RightButton)
        OnRButtonUp(event->position().toPoint());
}

// --- Cue controls -------------------------------------------------------------------------

void CGameView::EnableCueControls(bool enable) {
    // While the connection is being tried again nothing played here could reach the partner.
    enable = enable && !m_Reconnecting;
    m_PwrBar->setEnabled(enable);
    m_CueSpin->setEnabled(enable);
}

void CGameView::ResetCueControlsForVisit() {
    m_PwrBar->m_Power = 50;
    m_PwrBar->update();
    m_CueSpin->ResetSpin();
}

void CGameView::ResetPracticeControls() {
    m_PwrBar->ResetPower();
    m_CueSpin->ResetSpin();
    EnableCueControls(true);
}

void CGameView::ShowShotValues(int32_t power, int32_t side, int32_t top) {
    m_PwrBar->m_Power = power;
    m_PwrBar->repaint();
    m_CueSpin->ShowSpin(side, top);
}

int32_t CGameView::PowerValue() const {
    return m_PwrBar->m_Power;
}

// --- Commentary panel ---------------------------------------------------------------------

QString CGameView::Commentary() const {
    return m_Cmtry->m_Commentary;
}

void CGameView::SetCommentary(const QString& text) {
    if (m_Reconnecting) {
        // The banner stays until the connection is back; the game's own words wait.
        m_CommentaryBeforeLoss = text;
        return;
    }
    m_Cmtry->m_Commentary = text;
    RepaintCommentary();
}

void CGameView::RepaintCommentary() {
    m_Cmtry->update();
}

void CGameView::UpdateCommentaryClock() {
    m_Cmtry->UpdateClock();
}

CmtryState CGameView::CommentaryState() const {
    CmtryState s;
    s.practice = IsPractice();
    s.online = IsOnline();
    s.gameRunning = Referee().GameActive();
    s.opponentJoined = HasOpponentJoined();
    s.localTurn = Referee().MyTurn();
    s.player1Name = QString::fromStdString(m_Player1Name);
    s.player2Name = QString::fromStdString(m_Player2Name);
    s.player1Group = Referee().MyGroup();
    s.player2Group = Referee().OppGroup();
    s.secondsLeft = m_Clock.SecondsLeft();
    return s;
}

// --- Chat ---------------------------------------------------------------------------------

QString CGameView::ChatLogText() const {
    return m_ChatLog->toPlainText();
}

bool CGameView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_ChatEdit && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            ReadChatAndSend();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool CGameView::ReadChatAndSend() {
    m_ChatText = m_ChatEdit->text();
    if (m_ChatText.isEmpty())
        return false;
    QString line;
    if (IsOnline() && HasOpponentJoined()) {
        line = "\n" + QString::fromStdString(m_Player1Name) + ": " + m_ChatText;
        // As in the lobby: a line that is not ANSI is shown here but not sent.
        if (IsAnsi(line)) {
            m_Frame->SendChatTextP2P(line.toLatin1().toStdString());
        } else {
            ShowMessageBox(this, QStringLiteral("Use ANSI characters only"),
                           QStringLiteral("Text Error"), QMessageBox::Critical);
        }
    } else if (IsOnline()) {
        line = "\nNot Connected";
    } else {
        line = "\nPractise Game";
    }
    AppendChatText(m_ChatLog, line, kChatOwnColour);
    m_ChatText.clear();
    m_ChatEdit->setText(m_ChatText);
    return true;
}

void CGameView::AppendOpponentChat(const QString& line) {
    AppendChatText(m_ChatLog, line, kChatPartnerColour);
}

} // namespace quellin
