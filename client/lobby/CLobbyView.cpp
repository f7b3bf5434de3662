/*
 * The lobby form builds its controls at dialog-unit positions and registers each numbered one in
 * m_Controls, so the rest of the code finds it by id; it then wires the buttons and lists to its
 * handlers. The handlers turn clicks into session requests through the host, and the session calls
 * back into the public operations (AddPlayer, OfferReceived, OnConnectionLost and the like) to
 * update the lists and the chat. The offer filter and the flood count are static, so they carry
 * over to any later lobby form. Offer, Info and Watch follow the current selection and are
 * switched off whenever the lists are emptied.
 */
#include "CLobbyView.h"

#include "Explorer1.h"
#include "GmrLstCtrl.h"
#include "GmsSvrCnt.h"
#include "MessageBox.h"
#include "OfrLstCtrl.h"
#include "PlyrInfoDlg.h"
#include "shell/ColourEdit.h"
#include "shell/DialogUnits.h"
#include "shell/HyperLink.h"
#include "shell/Resources.h"

#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSpinBox>
#include <QStyleOption>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QToolButton>
#include <algorithm>
#include <chrono>
#include <cstring>

namespace quellin {

namespace {

const QColor kGreen(0, 255, 0);
const QColor kRed(255, 0, 0);
const QColor kDarkRed(200, 0, 0);

// A steady clock, so the chat spacing check only ever sees forward-moving differences.
uint64_t MillisecondsSinceStart() {
    using namespace std::chrono;
    return static_cast<uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

// Icon buttons are square, this many dialog units on each side; the icon group frame is sized from
// it.
constexpr int kIconButtonDlu = 22;

} // namespace

// Static, so the filter settings outlive this form and apply to the next one built.
CLobbyView::FilterSettings CLobbyView::s_Filter;
int32_t CLobbyView::s_FloodCount = 0;
// Assignable, so another time source can drive the chat flood check.
std::function<uint64_t()> CLobbyView::s_TickCount = MillisecondsSinceStart;

// The offer lists' sort flags are reset before any control is built, and the form's size is fixed
// by converting dialog units to pixels.
CLobbyView::CLobbyView(ILobbyHost& host, QWidget* parent) : QWidget(parent), m_Host(host) {
    setObjectName(QStringLiteral("lobbyForm101"));
    COfrLstCtrl::ResetSortFlags();
    setFixedSize(DluToPixelsX(kWidthDlu), DluToPixelsY(kHeightDlu));
    CreateControls();
}

CLobbyView::~CLobbyView() = default;

// Parents the widget to the form, so Qt deletes it with the form, and sets its geometry from
// dialog units. A nonzero id also names the widget and registers it in m_Controls; id 0 serves
// labels and boxes that are never looked up.
template <typename T> T* CLobbyView::Place(T* widget, int id, int x, int y, int w, int h) {
    widget->setParent(this);
    widget->setGeometry(DluRect(x, y, w, h));
    if (id != 0) {
        widget->setObjectName(QStringLiteral("control%1").arg(id));
        m_Controls.insert(id, widget);
    }
    return widget;
}

QPushButton* CLobbyView::MakeButton(int id, const QString& caption, int x, int y, int w, int h) {
    return Place(new QPushButton(caption), id, x, y, w, h);
}

QToolButton* CLobbyView::MakeIconButton(int id, int x, int y) {
    auto* button = Place(new QToolButton, id, x, y, kIconButtonDlu, kIconButtonDlu);
    button->setIconSize(QSize(32, 32));
    return button;
}

void CLobbyView::CreateControls() {
    // Left: noticeboard above the chat.
    Place(new QLabel(QStringLiteral("Noticeboard")), 0, 7, 4, 100, 9);
    m_pBrowser = Place(new CExplorer1, IDC_NOTICEBOARD, 7, 14, 462, 214);
    m_pChat = Place(new QTextEdit, IDC_CHAT_DISPLAY, 7, 234, 462, 166);
    m_pChat->setReadOnly(true);
    m_pChat->setAcceptRichText(false);
    // Lines only come and go under program control: an undo history would keep every line
    // ever shown.
    m_pChat->setUndoRedoEnabled(false);
    // Filtered so that eventFilter can catch Return and Enter and send the line.
    m_pChatInput = Place(new CColourEdit, IDC_CHAT_INPUT, 7, 404, 462, 13);
    m_pChatInput->setMaxLength(kChatInputMax);
    m_pChatInput->installEventFilter(this);

    // Right: players online, the icon buttons, the offers and the filter.
    Place(new QLabel(QStringLiteral("Players online")), 0, 477, 4, 100, 9);
    m_pPlayers = Place(new CGmrLstCtrl, IDC_PLAYERS, 477, 14, 243, 150);
    MakeButton(IDC_PLAYER_INFO, QStringLiteral("Player Info"), 477, 168, 46, 14);
    MakeButton(IDC_OFFER, QStringLiteral("Offer"), 526, 168, 34, 14);
    MakeButton(IDC_WATCH, QStringLiteral("Watch"), 563, 168, 34, 14);
    MakeIconButton(IDC_CONNECT, 601, 166);
    MakeIconButton(IDC_PRACTICE, 631, 166);
    MakeIconButton(IDC_CPU, 661, 166);
    MakeIconButton(IDC_WEBSITE, 691, 166);
    // The frame spans the four buttons, three 30-dlu steps plus one button (112 dlu), and then
    // grows by 6 pixels on each side; paintEvent draws it.
    m_IconGroupRect =
        DluRect(601, 166, 3 * 30 + kIconButtonDlu, kIconButtonDlu).adjusted(-6, -6, 6, 6);

    Place(new QGroupBox(QStringLiteral("Sent Game Offers")), 0, 477, 196, 118, 122);
    m_pSent = Place(new COfrLstCtrl, IDC_SENT_OFFERS, 483, 208, 106, 88);
    MakeButton(IDC_REMOVE_SENT, QStringLiteral("Remove"), 483, 300, 50, 14);
    Place(new QGroupBox(QStringLiteral("Received Game Offers")), 0, 602, 196, 118, 122);
    m_pRcvd = Place(new COfrLstCtrl, IDC_RCVD_OFFERS, 608, 208, 106, 88);
    MakeButton(IDC_ACCEPT, QStringLiteral("Accept"), 608, 300, 50, 14);
    MakeButton(IDC_REMOVE_RCVD, QStringLiteral("Remove"), 664, 300, 50, 14);

    Place(new QGroupBox(QStringLiteral("Filter")), IDC_FILTER_BOX, 477, 324, 243, 58);
    Place(new QCheckBox(QStringLiteral("Enable Filter")), IDC_FILTER_ON, 485, 337, 70, 10);
    Place(new QCheckBox(QStringLiteral("Refuse all")), IDC_REFUSE_ALL, 600, 337, 70, 10);
    Place(new QLabel(QStringLiteral("Min:")), IDC_MIN_LABEL, 485, 361, 18, 8);
    m_pMinEdit = Place(new QLineEdit, IDC_MIN_EDIT, 505, 358, 34, 13);
    m_pMinSpin = Place(new QSpinBox, IDC_MIN_SPIN, 539, 358, 11, 13);
    Place(new QLabel(QStringLiteral("Max:")), IDC_MAX_LABEL, 600, 361, 18, 8);
    m_pMaxEdit = Place(new QLineEdit, IDC_MAX_EDIT, 620, 358, 34, 13);
    m_pMaxSpin = Place(new QSpinBox, IDC_MAX_SPIN, 654, 358, 11, 13);
    // Each rating edit takes at most four digits, from 0 to 9999; the value only counts when focus
    // leaves, through eventFilter.
    for (QLineEdit* edit : {m_pMinEdit, m_pMaxEdit}) {
        edit->setMaxLength(4);
        edit->setValidator(new QIntValidator(0, 9999, edit));
        edit->installEventFilter(this);
    }
    for (QSpinBox* spin : {m_pMinSpin, m_pMaxSpin}) {
        // Only the arrows show: the edit beside it holds the number.
        spin->setButtonSymbols(QAbstractSpinBox::UpDownArrows);
        spin->setStyleSheet(QStringLiteral("QSpinBox { color: transparent; }"));
        // The spin range is only a first limit: valueChanged goes through ApplyMinRating or
        // ApplyMaxRating, which also keep the gap between the two.
        spin->setRange(kRatingLow, kRatingHigh);
    }

    // Tool tips: the string resource of each control's id.
    const struct {
        int id;
        const char* tip;
    } tips[] = {{IDC_PLAYERS, "Players Online"},
                {IDC_OFFER, "Offer game to player selected in the main list"},
                {IDC_REMOVE_SENT, "Take back sent offer"},
                {IDC_ACCEPT, "Accept received offer"},
                {IDC_REMOVE_RCVD, "Decline received offer"},
                {IDC_CHAT_INPUT, "Send message"},
                {IDC_CONNECT, "Connect/Disconnect"},
                {IDC_PRACTICE, "Start practice game"},
                {IDC_PLAYER_INFO, "Download player info"},
                {IDC_WATCH, "Watch the game of the player selected in the main list"},
                {IDC_FILTER_ON, "Enable received offers filter"},
                {IDC_REFUSE_ALL, "Refuse all received offers"},
                {IDC_MIN_EDIT, "Minimum accepted rating"},
                {IDC_MAX_EDIT, "Maximum accepted rating"},
                {IDC_CPU, "Play a game against the computer"},
                {IDC_WEBSITE, "Go to the website for info"}};
    // Every id in this table must have been registered by Place above, since value() gives null
    // for an unknown id.
    for (const auto& tip : tips) {
        m_Controls.value(tip.id)->setToolTip(QString::fromLatin1(tip.tip));
    }

    // The cast takes the control to be a button; each id passed below names a push button, a tool
    // button or a checkbox.
    auto button = [this](int id) { return static_cast<QAbstractButton*>(m_Controls.value(id)); };
    connect(button(IDC_OFFER), &QAbstractButton::clicked, this, &CLobbyView::OnOffer);
    connect(button(IDC_REMOVE_SENT), &QAbstractButton::clicked, this, &CLobbyView::OnRemoveSent);
    connect(button(IDC_ACCEPT), &QAbstractButton::clicked, this, &CLobbyView::OnAccept);
    connect(button(IDC_REMOVE_RCVD), &QAbstractButton::clicked, this, &CLobbyView::OnRemoveRcvd);
    connect(button(IDC_PLAYER_INFO), &QAbstractButton::clicked, this, &CLobbyView::OnPlayerInfo);
    connect(button(IDC_WATCH), &QAbstractButton::clicked, this, &CLobbyView::OnWatch);
    // The double-clicked item is turned back into a row; an item that is not at top level gives
    // -1, which becomes null, and CanWatch refuses null.
    connect(m_pPlayers, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        const int row = m_pPlayers->indexOfTopLevelItem(item);
        OnPlayerDoubleClicked(row >= 0 ? m_pPlayers->RecordAt(row) : nullptr);
    });
    connect(button(IDC_CONNECT), &QAbstractButton::clicked, this, &CLobbyView::OnConnectButton);
    connect(button(IDC_PRACTICE), &QAbstractButton::clicked, this, &CLobbyView::OnPractice);
    connect(button(IDC_CPU), &QAbstractButton::clicked, this, &CLobbyView::OnCpu);
    connect(button(IDC_WEBSITE), &QAbstractButton::clicked, this, &CLobbyView::OnWebSite);
    connect(button(IDC_FILTER_ON), &QAbstractButton::clicked, this, &CLobbyView::OnFilterOn);
    connect(button(IDC_REFUSE_ALL), &QAbstractButton::clicked, this, &CLobbyView::OnRefuseAll);
    // The arrows obey the same limits as typed values.
    connect(m_pMinSpin, &QSpinBox::valueChanged, this, &CLobbyView::ApplyMinRating);
    connect(m_pMaxSpin, &QSpinBox::valueChanged, this, &CLobbyView::ApplyMaxRating);
    connect(m_pPlayers, &CGmrLstCtrl::PlayerSelected, this, &CLobbyView::OnPlayerSelected);
    connect(m_pSent, &COfrLstCtrl::OfferSelected, this, &CLobbyView::OnOfferSelected);
    connect(m_pRcvd, &COfrLstCtrl::OfferSelected, this, &CLobbyView::OnOfferSelected);
}

// Runs after construction and fills the form from the host's state. It starts with no selection,
// so every selection-bound button is off. When the lobby is connected it greets the user and lists
// every player the session already holds.
void CLobbyView::OnInitialUpdate() {
    m_pBrowser->Navigate(m_Host.NoticeboardUrl());

    m_pChatInput->SetTextColour(White());
    m_pChatInput->SetBkColour(QColor(0, 0, 0));
    QPalette palette = m_pChat->palette();
    palette.setColor(QPalette::Base, QColor(0, 0, 0));
    m_pChat->setPalette(palette);

    m_pPlayers->Init();
    m_pSent->Init(SENT_LIST);
    m_pRcvd->Init(RCVD_LIST);
    EnableControl(IDC_PLAYER_INFO, false);
    EnableControl(IDC_WATCH, false);
    EnableOfferButtons(false, false, false, false);

    RefreshRatingEdits();
    EnableFilterControls();

    if (m_Host.IsLobbyConnected()) {
        ShowChatLine(QStringLiteral("\n\nWelcome to the pool lobby!"), kGreen);
        CGmsSvrCnt& session = m_Host.Session();
        if (GamerNode* own = session.ThisGamer()) {
            // The user's own entry is set back to not in game while this form shows.
            own->m_InGame = 0;
        }
        for (GamerNode* node = session.PlayerList(); node != nullptr; node = node->m_pNext) {
            m_pPlayers->AddPlayer(node);
        }
        // Icon 174 goes with a loaded lobby and 173 with a lost one, as in OnLobbyLoaded and
        // OnReconnecting.
        SetConnectIcon(174);
    } else {
        SetConnectIcon(173);
    }
    static_cast<QToolButton*>(Control(IDC_PRACTICE))->setIcon(LoadIcon(172));
    static_cast<QToolButton*>(Control(IDC_CPU))->setIcon(LoadIcon(179));
    static_cast<QToolButton*>(Control(IDC_WEBSITE))->setIcon(LoadIcon(181));
}

// m_Closed makes repeated close calls send the in-game notice to the session only once.
void CLobbyView::OnClosing() {
    if (m_Closed) {
        return;
    }
    m_Closed = true;
    if (m_Host.IsLobbyConnected()) {
        m_Host.Session().SendInGame(1);
    }
}

// The id is kept in m_ConnectIcon as well as set on the button.
void CLobbyView::SetConnectIcon(int iconId) {
    m_ConnectIcon = iconId;
    static_cast<QToolButton*>(Control(IDC_CONNECT))->setIcon(LoadIcon(iconId));
}

// An id that was never registered gives null and is ignored.
void CLobbyView::EnableControl(int id, bool enable) {
    if (QWidget* control = Control(id)) {
        control->setEnabled(enable);
    }
}

void CLobbyView::EnableOfferButtons(bool offer, bool removeSent, bool accept, bool removeRcvd) {
    EnableControl(IDC_OFFER, offer);
    EnableControl(IDC_REMOVE_SENT, removeSent);
    EnableControl(IDC_ACCEPT, accept);
    EnableControl(IDC_REMOVE_RCVD, removeRcvd);
}

// The enabling is nested three deep. Enable Filter needs a connection; Refuse all and the box also
// need the filter on; the limit fields further need Refuse all off. E.g. connected, filter on and
// Refuse all on: only the limit fields are off.
void CLobbyView::EnableFilterControls() {
    const bool connected = m_Host.IsLobbyConnected();
    const bool filter = connected && s_Filter.filterOn;
    const bool limits = filter && !s_Filter.refuseAll;
    EnableControl(IDC_FILTER_ON, connected);
    EnableControl(IDC_REFUSE_ALL, filter);
    EnableControl(IDC_FILTER_BOX, filter);
    for (int id :
         {IDC_MIN_EDIT, IDC_MIN_SPIN, IDC_MAX_EDIT, IDC_MAX_SPIN, IDC_MIN_LABEL, IDC_MAX_LABEL}) {
        EnableControl(id, limits);
    }
    static_cast<QCheckBox*>(Control(IDC_FILTER_ON))->setChecked(s_Filter.filterOn);
    static_cast<QCheckBox*>(Control(IDC_REFUSE_ALL))->setChecked(s_Filter.refuseAll);
}

void CLobbyView::RefreshRatingEdits() {
    // Without the blockers, setValue would emit valueChanged, which calls ApplyMinRating or
    // ApplyMaxRating, which call this method again.
    const QSignalBlocker blockMin(m_pMinSpin);
    const QSignalBlocker blockMax(m_pMaxSpin);
    m_pMinSpin->setValue(s_Filter.minRating);
    m_pMaxSpin->setValue(s_Filter.maxRating);
    m_pMinEdit->setText(QString::number(s_Filter.minRating));
    m_pMaxEdit->setText(QString::number(s_Filter.maxRating));
}

QString CLobbyView::UserName() const {
    return QString::fromLatin1(m_Host.Session().UserName());
}

// ---- filter ----

void CLobbyView::OnFilterOn() {
    // The checkbox state is read after the click and stored in the static filter, then every
    // dependent control is re-enabled to match.
    s_Filter.filterOn = static_cast<QCheckBox*>(Control(IDC_FILTER_ON))->isChecked();
    EnableFilterControls();
}

void CLobbyView::OnRefuseAll() {
    s_Filter.refuseAll = static_cast<QCheckBox*>(Control(IDC_REFUSE_ALL))->isChecked();
    EnableFilterControls();
}

void CLobbyView::OnMinEditLeft() {
    // toInt gives 0 for empty or bad text, and ApplyMinRating then clamps that into range.
    ApplyMinRating(m_pMinEdit->text().toInt());
}

void CLobbyView::OnMaxEditLeft() {
    ApplyMaxRating(m_pMaxEdit->text().toInt());
}

// Keeps min at least kRatingGap below max. The value is first clamped so that room remains above
// it for max; if it still reaches the current max, it becomes max minus the gap. Both edits and
// both spins are then rewritten, which also replaces a typed value that was changed.
void CLobbyView::ApplyMinRating(int32_t value) {
    value = std::clamp(value, kRatingLow, kRatingHigh - kRatingGap);
    if (value >= s_Filter.maxRating) {
        value = s_Filter.maxRating - kRatingGap;
    }
    s_Filter.minRating = value;
    RefreshRatingEdits();
}

void CLobbyView::ApplyMaxRating(int32_t value) {
    // The mirror of ApplyMinRating: max stays at least kRatingGap above min, and at or below
    // kRatingHigh.
    value = std::clamp(value, kRatingLow + kRatingGap, kRatingHigh);
    if (value <= s_Filter.minRating) {
        value = s_Filter.minRating + kRatingGap;
    }
    s_Filter.maxRating = value;
    RefreshRatingEdits();
}

bool CLobbyView::eventFilter(QObject* watched, QEvent* event) {
    // Leaving either rating edit applies its value. Return or Enter in the chat input sends the
    // line and is consumed; every other event passes on unchanged.
    if (event->type() == QEvent::FocusOut) {
        if (watched == m_pMinEdit) {
            OnMinEditLeft();
        } else if (watched == m_pMaxEdit) {
            OnMaxEditLeft();
        }
    } else if (event->type() == QEvent::KeyPress && watched == m_pChatInput) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            OnChatEnter();
            return true; // the key goes no further
        }
    }
    return QWidget::eventFilter(watched, event);
}

// ---- selection ----

void CLobbyView::OnPlayerSelected(GamerNode* node) {
    // Picking a player clears both offer selections, so only Offer can be on. It is on only for
    // another player who is not in a game and has no offer from this user listed. Info stays off
    // while an earlier request is pending.
    m_pSelectedPlayer = node;
    const bool canOffer = node != nullptr && node->m_InGame == 0 &&
                          node->m_GmrIdx != m_Host.Session().OwnIndex() &&
                          !m_pSent->HasOffer(node->m_GmrIdx);
    EnableControl(IDC_PLAYER_INFO, node != nullptr && !m_InfoPending);
    EnableWatch();
    m_pSent->clearSelection();
    m_pRcvd->clearSelection();
    EnableOfferButtons(canOffer, false, false, false);
}

void CLobbyView::OnOfferSelected(int32_t listKind) {
    // The three lists keep one selection between them. A sent offer can only be taken back; a
    // received one can be accepted or declined.
    m_pPlayers->ClearSelection();
    EnableControl(IDC_PLAYER_INFO, false);
    EnableControl(IDC_WATCH, false);
    if (listKind == SENT_LIST) {
        m_pRcvd->clearSelection();
        EnableOfferButtons(false, true, false, false);
    } else {
        m_pSent->clearSelection();
        EnableOfferButtons(false, false, true, true);
    }
}

// ---- buttons ----

void CLobbyView::OnOffer() {
    GamerNode* node = m_pSelectedPlayer;
    // FindRow checks that the selected node is still listed, since the player may have left since
    // being picked.
    if (node == nullptr || m_pPlayers->FindRow(node) < 0) {
        return;
    }
    const uint16_t index = node->m_GmrIdx;
    // The offer is listed and Offer is turned off before the request goes out, and HasOffer then
    // keeps Offer off for this player on later picks.
    m_pSent->AddOffer(node->m_UserName, index, node->m_Rating);
    m_pPlayers->ClearSelection();
    EnableControl(IDC_OFFER, false);
    m_Host.Session().SendOffer(index);
}

namespace {
// The record of the selected row, or null when the selection no longer names a row.
const OfferRecord* SelectedOffer(const COfrLstCtrl* list) {
    // A row outside the list's current item count counts as no selection.
    const int row = list->SelectedRow();
    return row >= 0 && row < list->topLevelItemCount() ? list->RecordAt(row) : nullptr;
}
} // namespace

void CLobbyView::OnRemoveSent() {
    if (const OfferRecord* offer = SelectedOffer(m_pSent)) {
        // The index is read before the row is removed, so the request does not depend on the
        // record afterwards.
        const uint16_t index = offer->m_Index;
        m_pSent->RemoveSelected();
        EnableControl(IDC_REMOVE_SENT, false);
        m_Host.Session().SendRemoveSentOffer(index);
    }
}

void CLobbyView::OnRemoveRcvd() {
    if (const OfferRecord* offer = SelectedOffer(m_pRcvd)) {
        const uint16_t index = offer->m_Index;
        m_pRcvd->RemoveSelected();
        EnableControl(IDC_ACCEPT, false);
        EnableControl(IDC_REMOVE_RCVD, false);
        // A hand decline sends 'P'; the filter's automatic decline in OfferReceived sends 'S'.
        m_Host.Session().SendRemoveRcvdOffer('P', index);
    }
}

void CLobbyView::OnAccept() {
    const OfferRecord* offer = SelectedOffer(m_pRcvd);
    if (offer == nullptr) {
        return;
    }
    // The opponent's name is set first, so it is already in place when StartOnlineGame runs.
    m_Host.SetOpponentName(QString::fromLatin1(offer->m_Name));
    // On success the game starts at once and the offer row is left as it is.
    if (m_Host.Session().SendStartGame(offer->m_Index)) {
        m_Host.StartOnlineGame();
        return;
    }
    // The session has ended and emptied the lists; remove the row only if it is still there.
    if (SelectedOffer(m_pRcvd) != nullptr) {
        m_pRcvd->RemoveSelected();
    }
    EnableControl(IDC_ACCEPT, false);
    EnableControl(IDC_REMOVE_RCVD, false);
}

void CLobbyView::OnPlayerInfo() {
    GamerNode* node = m_pSelectedPlayer;
    if (node == nullptr || m_pPlayers->FindRow(node) < 0) {
        return;
    }
    // The name, the rating and the pending flag are kept so that ShowPlayerInfo can pair the reply
    // with this request; Info stays off until the box is closed.
    m_Host.SetStatusText(QStringLiteral("Recieving Player Information..."));
    m_InfoPending = true;
    m_InfoName = QString::fromLatin1(node->m_UserName);
    m_InfoRating = node->m_Rating;
    EnableControl(IDC_PLAYER_INFO, false);
    m_Host.Session().SendGetPlyrInfo(node->m_GmrIdx);
}

// Every condition must hold at once: the player is in a game, is not this user, is still listed,
// the lobby is connected and the session allows watching. It is checked both to enable Watch and
// again on each click or double-click, since any of these may have changed in between.
bool CLobbyView::CanWatch(const GamerNode* node) const {
    CGmsSvrCnt& session = m_Host.Session();
    return node != nullptr && node->m_InGame != 0 && node->m_GmrIdx != session.OwnIndex() &&
           m_Host.IsLobbyConnected() && session.CanWatch() && m_pPlayers->FindRow(node) >= 0;
}

void CLobbyView::EnableWatch() {
    EnableControl(IDC_WATCH, CanWatch(m_pSelectedPlayer));
}

void CLobbyView::OnWatch() {
    if (CanWatch(m_pSelectedPlayer)) {
        m_Host.WatchPlayer(m_pSelectedPlayer->m_GmrIdx);
    }
}

void CLobbyView::OnPlayerDoubleClicked(GamerNode* node) {
    if (CanWatch(node)) {
        m_Host.WatchPlayer(node->m_GmrIdx);
    }
}

void CLobbyView::OnFeaturesEnabled() {
    // Watch depends on the session's CanWatch(), so it is checked again here.
    EnableWatch();
}

void CLobbyView::OnConnectButton() {
    // One button serves both ways: it shuts an active session down, and otherwise it asks the host
    // to connect.
    if (m_Host.IsSessionActive()) {
        m_Host.Session().ShutDownGmsSvrCnt(true);
    } else {
        m_Host.OnConnect();
    }
}

void CLobbyView::OnPractice() {
    m_Host.SetPractice(true);
    m_Host.StartGame();
}

void CLobbyView::OnCpu() {
    // Unlike practice, this sets leaving allowed and the game offline before StartGame.
    m_Host.SetPractice(false);
    m_Host.SetLeaveAllowed(true);
    m_Host.SetOnline(false);
    m_Host.StartGame();
}

void CLobbyView::OnWebSite() {
    // OpenURL fills in failure, and FailureText turns that code into the message shown.
    int failure = 0;
    if (!CHyperLink::OpenURL(m_Host.WebSiteUrl(), failure)) {
        // As a failed hyperlink does: a beep and the program's caption.
        QApplication::beep();
        ShowMessageBox(this, CHyperLink::FailureText(failure), QStringLiteral("Quellin"),
                       QMessageBox::Warning);
    }
}

// ---- chat ----

void CLobbyView::OnChatEnter() {
    // The line is sent only when the lobby is connected. It goes out as a newline, the user name,
    // ": " and the text, and must hold only characters 1 to 127 and be shorter than kChatLineMax.
    // A line sent too soon after the last one is replaced by a warning and counted; the fifth such
    // refusal ends the session. The count is static and only reset when it ends one.
    m_ChatText = m_pChatInput->text();
    if (m_ChatText.isEmpty()) {
        return;
    }
    QString shown;
    bool endSession = false;
    if (m_Host.IsLobbyConnected()) {
        shown = QStringLiteral("\n") + UserName() + QStringLiteral(": ") + m_ChatText;
        bool ansi = true;
        for (const QChar c : shown) {
            ansi = ansi && c.unicode() >= 1 && c.unicode() <= 127;
        }
        if (!ansi) {
            ShowMessageBox(this, QStringLiteral("Use ANSI characters only"),
                           QStringLiteral("Text Error"), QMessageBox::Critical);
        } else if (shown.size() < kChatLineMax) {
            // The spacing is 100 ms per character, held between 850 and 4500 ms. E.g. 5 characters
            // need 850 ms, 20 need 2000 and 60 need 4500.
            const int64_t perChar = 100 * static_cast<int64_t>(m_ChatText.size());
            const uint64_t least = static_cast<uint64_t>(std::clamp<int64_t>(perChar, 850, 4500));
            const uint64_t now = s_TickCount();
            // A refused line still moves m_LastChatTime on, so the sender must wait a full spacing
            // after the last attempt, not after the last line sent.
            if (now - m_LastChatTime > least) {
                m_LastChatTime = now;
                m_Host.Session().SendChatText(shown.toLatin1());
            } else {
                m_LastChatTime = now;
                shown = QStringLiteral("\n**Stop Flooding Chat**");
                if (++s_FloodCount > 4) {
                    endSession = true;
                    s_FloodCount = 0;
                }
            }
        }
    } else {
        shown = QStringLiteral("\n**Not Connected**");
    }
    ShowChatLine(shown, White());
    // The input is cleared on every path past the empty check, including a refused line.
    m_pChatInput->clear();
    m_ChatText.clear();
    // The session is shut down only after the warning shows, and only if it is still active.
    if (endSession && m_Host.IsSessionActive()) {
        m_Host.Session().ShutDownGmsSvrCnt(true);
    }
}

// Trims the display before appending. When more than kChatDisplayKeep characters are held, the
// oldest held minus kChatDisplayKeep are cut from the start, which leaves exactly
// kChatDisplayKeep. E.g. with 1200 held and a keep of 1000, the first 200 go.
void CLobbyView::ShowChatLine(const QString& text, const QColor& colour) {
    QTextDocument* doc = m_pChat->document();
    QTextCursor cursor(doc);
    const int held = doc->characterCount() - 1; // without the document's final separator
    if (held > kChatDisplayKeep) {
        cursor.setPosition(0);
        cursor.setPosition(held - kChatDisplayKeep, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
    // The lines are counted before and after the insert so the bar can step down by the number
    // added; it then ends at the bottom, on the newest line.
    const int linesBefore = doc->lineCount();
    cursor.movePosition(QTextCursor::End);
    QTextCharFormat format;
    // Each line takes its own colour from the character format, so earlier lines keep theirs.
    format.setForeground(colour);
    // Text from other players is plain text: never markup.
    cursor.insertText(text, format);
    const int added = doc->lineCount() - linesBefore;
    QScrollBar* bar = m_pChat->verticalScrollBar();
    bar->setValue(bar->value() + added * bar->singleStep());
    bar->setValue(bar->maximum());
}

// ---- session operations ----

void CLobbyView::AddPlayer(GamerNode* node) {
    // The arrival is announced in chat only when ChatOnly() returns 0.
    m_pPlayers->AddPlayer(node);
    if (m_Host.ChatOnly() == 0) {
        ShowChatLine(QStringLiteral("\n[ ") + QString::fromLatin1(node->m_UserName) +
                         QStringLiteral(" ]  has entered the games lobby"),
                     kRed);
    }
}

void CLobbyView::RemovePlayer(GamerNode* node) {
    // A selected player who leaves is forgotten first, with Offer, Info and Watch turned off, so
    // no button acts on the leaving node.
    if (m_pSelectedPlayer == node) {
        m_pSelectedPlayer = nullptr;
        EnableControl(IDC_OFFER, false);
        EnableControl(IDC_PLAYER_INFO, false);
        EnableControl(IDC_WATCH, false);
    }
    m_pPlayers->RemovePlayer(node);
    // Offers both ways with the player are dropped too; false keeps the refusal notice out of the
    // chat.
    DropSentOffer(node->m_GmrIdx, false);
    DropRcvdOffer(node->m_GmrIdx);
    if (m_Host.ChatOnly() == 0) {
        ShowChatLine(QStringLiteral("\n[ ") + QString::fromLatin1(node->m_UserName) +
                         QStringLiteral(" ]  disconnected"),
                     kRed);
    }
}

void CLobbyView::OfferReceived(uint16_t index) {
    // Offers from senders the session does not know are ignored.
    GamerNode* node = m_Host.Session().FindGamer(index);
    if (node == nullptr) {
        return;
    }
    if (m_pRcvd->HasOffer(index)) {
        return; // the same offer again: it is listed already
    }
    // The bounds are inclusive. E.g. with min 1200 and max 1800, a 1199 sender is refused, while
    // senders at 1200 and at 1800 are listed. Refuse all is checked even when the filter is off.
    const bool outside = s_Filter.filterOn && (node->m_Rating < s_Filter.minRating ||
                                               node->m_Rating > s_Filter.maxRating);
    if (s_Filter.refuseAll || outside) {
        // A refused offer is declined at once with 'S' and never listed.
        m_Host.Session().SendRemoveRcvdOffer('S', index);
        return;
    }
    ShowChatLine(QStringLiteral("\nOffer recieved from [") + QString::fromLatin1(node->m_UserName) +
                     QStringLiteral(" ]"),
                 kGreen);
    m_pRcvd->AddOffer(node->m_UserName, index, node->m_Rating);
}

void CLobbyView::DropSentOffer(uint16_t index, bool refusedByFilter) {
    // When the dropped offer is the selected one, Remove is turned off while its row can still be
    // found.
    if (const OfferRecord* offer = SelectedOffer(m_pSent); offer && offer->m_Index == index) {
        EnableControl(IDC_REMOVE_SENT, false);
    }
    if (refusedByFilter) {
        QString name;
        // The sender may have left already; the notice then shows an empty name.
        if (GamerNode* node = m_Host.Session().FindGamer(index)) {
            name = QString::fromLatin1(node->m_UserName);
        }
        ShowChatLine(QStringLiteral("\nOffer to [") + name +
                         QStringLiteral(" ] rejected via their filter"),
                     kRed);
    }
    m_pSent->RemoveOffer(index);
}

void CLobbyView::DropRcvdOffer(uint16_t index) {
    // Accept and Decline go off only when the dropped offer is the one selected.
    if (const OfferRecord* offer = SelectedOffer(m_pRcvd); offer && offer->m_Index == index) {
        EnableControl(IDC_ACCEPT, false);
        EnableControl(IDC_REMOVE_RCVD, false);
    }
    m_pRcvd->RemoveOffer(index);
}

void CLobbyView::ShowPlayerInfo(int32_t won, int32_t lost) {
    // Only the reply to this form's own request opens the box, once: a reply nobody asked
    // for has no name or rating to show with it.
    if (!m_InfoPending || m_pInfoDlg != nullptr) {
        return;
    }
    m_Host.SetStatusText(QStringLiteral("Ready"));
    // The box belongs to this form: it goes when the form is retired, and its answer comes
    // back through finished() once the packet handler has long returned.
    auto* dialog = new CPlyrInfoDlg(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // A user name comes from another player: show it as plain text, never as markup.
    if (auto* name = qobject_cast<QLabel*>(dialog->GetDlgItem(CPlyrInfoDlg::IDC_NAME))) {
        name->setTextFormat(Qt::PlainText);
    }
    dialog->m_Name = m_InfoName;
    dialog->m_Won = won;
    dialog->m_Rating = m_InfoRating;
    dialog->m_Lost = lost;
    // Closing the box clears m_InfoPending, which lets OnPlayerSelected enable Info again.
    connect(dialog, &QDialog::finished, this, [this] { m_InfoPending = false; });
    m_pInfoDlg = dialog;
    dialog->open();
}

void CLobbyView::UpdatePlayerEntry(GamerNode* node) {
    // An update can change whether the selected player can be watched, e.g. when that player
    // enters or leaves a game.
    m_pPlayers->UpdatePlayer(node);
    if (node == m_pSelectedPlayer) {
        EnableWatch();
    }
}

void CLobbyView::AddLoadedPlayers(GamerNode* head) {
    // Walks the session's linked list from head until the null link.
    for (GamerNode* node = head; node != nullptr; node = node->m_pNext) {
        m_pPlayers->AddPlayer(node);
    }
}

void CLobbyView::OnLobbyLoaded() {
    // Unlike EnableFilterControls, this does not read the connection state, which is not yet set.
    SetConnectIcon(174);
    // The frame marks the lobby connected right after this call, so the filter is enabled
    // here as for a connected lobby.
    EnableControl(IDC_FILTER_ON, true);
    const bool filter = s_Filter.filterOn;
    EnableControl(IDC_REFUSE_ALL, filter);
    EnableControl(IDC_FILTER_BOX, filter);
    for (int id :
         {IDC_MIN_EDIT, IDC_MIN_SPIN, IDC_MAX_EDIT, IDC_MAX_SPIN, IDC_MIN_LABEL, IDC_MAX_LABEL}) {
        EnableControl(id, filter && !s_Filter.refuseAll);
    }
    ShowChatLine(QStringLiteral("\n\nWelcome to the pool lobby!"), kGreen);
}

void CLobbyView::OnConnectionLost() {
    // The same clearing as a reconnect, plus a notice in the chat.
    OnReconnecting();
    ShowChatLine(QStringLiteral("\n\n**Connection Lost**"), White());
}

void CLobbyView::OnReconnecting() {
    // The selected node is forgotten along with the lists, so no handler acts on a player from the
    // old list, and every filter control is turned off until the lobby loads again.
    SetConnectIcon(173);
    m_pSelectedPlayer = nullptr;
    m_pPlayers->clear();
    m_pSent->RemoveAll();
    m_pRcvd->RemoveAll();
    EnableControl(IDC_PLAYER_INFO, false);
    EnableControl(IDC_WATCH, false);
    EnableOfferButtons(false, false, false, false);
    for (int id : {IDC_FILTER_ON, IDC_REFUSE_ALL, IDC_FILTER_BOX, IDC_MIN_EDIT, IDC_MIN_SPIN,
                   IDC_MAX_EDIT, IDC_MAX_SPIN, IDC_MIN_LABEL, IDC_MAX_LABEL}) {
        EnableControl(id, false);
    }
}

// ---- drawing ----

void CLobbyView::paintEvent(QPaintEvent*) {
    // The frame is drawn one pixel smaller on the right and bottom, because a one-pixel outline
    // reaches one pixel past the rectangle's width and height. Then three etched lines cross the
    // right column at 164, 192 and 320 dialog units.
    QPainter painter(this);
    painter.setPen(kDarkRed);
    painter.setBrush(Qt::NoBrush);
    painter.drawRect(m_IconGroupRect.adjusted(0, 0, -1, -1));
    // Three etched separators: a dark line with a light one below it.
    const int left = DluToPixelsX(477);
    const int right = DluToPixelsX(720);
    for (int yDlu : {164, 192, 320}) {
        const int y = DluToPixelsY(yDlu);
        painter.setPen(palette().color(QPalette::Dark));
        painter.drawLine(left, y, right, y);
        painter.setPen(palette().color(QPalette::Light));
        painter.drawLine(left, y + 1, right, y + 1);
    }
}

} // namespace quellin
