/*
 * Builds the dialog's widgets in code at fixed pixel positions and switches between views by
 * hiding and showing them, so the hidden flags are the display state. Mouse and key input on
 * registered widgets passes through one event filter, which looks up a handler in clickHandlers_;
 * clicks on the bare box come through the mouse overrides, and both paths share pressed_. Showing
 * the box starts Timer1 and done() stops it, while the slide reached and the changed texts stay
 * for the next showing. The timer and the click handlers move the same flags, so either can carry
 * on from where the other left off.
 */
#include "Unitabout.h"
#include "WindowPlacement.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QFrame>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSvgRenderer>
#include <QTimer>
#include <QUrl>

#include <utility>

QString DocumentationAddress(const QString& executableDir, const QString& buildDir,
                             const QString& sourceDir, const QString& docFromBin) {
    const auto real = [](const QString& path) {
        // canonicalFilePath resolves symbolic links but gives an empty string for a path that does
        // not exist, so the merely tidied path stands in. Both directories go through this, since
        // a link in one of them would spoil the prefix test below.
        const QString canonical = QFileInfo(path).canonicalFilePath();
        return canonical.isEmpty() ? QDir::cleanPath(path) : canonical;
    };
    const QString program = real(executableDir);
    const QString build = real(buildDir);
    // The added slash makes the match stop at a directory boundary: with build /src/build,
    // /src/build/bin is inside but /src/build2 is not. The equality test covers a program lying
    // directly in the build directory, which has no trailing slash to match.
    const bool inBuildTree = program == build || program.startsWith(build + u'/');
    const QString readme = inBuildTree ? sourceDir + QStringLiteral("/README.md")
                                       : program + u'/' + docFromBin + QStringLiteral("/README.md");
    // cleanPath folds the ".." steps that docFromBin may bring in.
    return QUrl::fromLocalFile(QDir::cleanPath(readme)).toString();
}

// Needs the application object to exist, because applicationDirPath depends on it.
QString TAboutBox::WebAddress() {
    return DocumentationAddress(QCoreApplication::applicationDirPath(),
                                QString::fromUtf8(QUILMARO_BUILD_DIR),
                                QString::fromUtf8(QUILMARO_SOURCE_DIR),
                                QString::fromUtf8(QUILMARO_DOC_FROM_BIN));
}

namespace {

// Sizes are in pixels, not points, so the text keeps its proportion to the pixel geometry of the
// box whatever the screen's resolution.
QFont Font(const char* family, int pixels, bool bold) {
    QFont font(QString::fromLatin1(family)); // a missing family falls back to the platform's
    font.setPixelSize(pixels);
    font.setBold(bold);
    return font;
}

// Works on a copy of the widget's palette, so the other colour roles stay as they were. Labels
// draw with WindowText and text editors with Text; setting both serves either kind.
void SetTextColour(QWidget* widget, const QColor& colour) {
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, colour);
    palette.setColor(QPalette::Text, colour);
    widget->setPalette(palette);
}

// Holds UTF-8 bytes with accents and «», so it must be read with fromUtf8; fromLatin1 would garble
// them. Line breaks and indents are part of the layout.
const char* const MemoText =
    "Cada clic que fas tu sol\n"
    "és una porta que s'obre\n"
    "una mica més.\n"
    "I cada porta oberta\n"
    "fa el món una mica més gran.\n"
    "        Taller Quilmaro\n"
    "        Girona, juny de 2008\n"
    "\n"
    "-------------------------------\n"
    "-------------------------------\n"
    "\n"
    "\"A switch is a small thing;\n"
    "what it opens is not.\"\n"
    "Give a person one way in,\n"
    "and the rest they will find.\n"
    "        Nora Pell\n"
    "        Notes from the Workshop\n"
    "\n"
    "-------------------------------\n"
    "-------------------------------\n"
    "\n"
    "«Qui no pot fer servir les mans\n"
    "encara pot fer servir el món,\n"
    "si algú li n'obre el camí.»\n"
    "        Joan Rovira\n"
    "        Dos botons i un micròfon,\n"
    "        capítol primer\n"
    "\n"
    "-------------------------------\n"
    "-------------------------------\n"
    "\n"
    "Quilmaro és de la mateixa família\n"
    "que altres programes nostres,\n"
    "fets perquè les persones amb\n"
    "discapacitat puguin fer servir\n"
    "l'ordinador: amb la veu, que el\n"
    "programa reconeix; amb pàgines\n"
    "web llegides en veu alta; amb\n"
    "el ratolí tot sol, sense teclat;\n"
    "i amb teclats d'escombrat que\n"
    "es fan servir amb un sol botó.\n"
    "Tots són fets amb paciència,\n"
    "al costat de qui els fa servir.\n"
    "\n"
    "-------------------------------\n"
    "-------------------------------\n"
    "\n"
    "Fer fàcil el que és difícil:\n"
    "aquesta és tota la feina.\n"
    "La resta és temps i ganes.\n"
    "        Taller Quilmaro\n"
    "\n"
    "-------------------------------\n"
    "-------------------------------\n"
    "\n"
    "Quien da el primer paso\n"
    "ya ha empezado el camino,\n"
    "aunque no lo sepa todavía.\n"
    "        Anónimo";

} // namespace

TAboutBox::TAboutBox(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("AboutBox"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Parlant de..."));
    setFixedSize(305, 385);
    setFont(Font("System", 13, false));
    // Children inherit this cursor, which is why parts meant to look inactive set ArrowCursor for
    // themselves.
    setCursor(Qt::PointingHandCursor);
    OpenWebPage = [](const QString& address) { QDesktopServices::openUrl(QUrl(address)); };

    // Lies in the same area as the two panels, so Panel1Click and Image3Click swap it with them
    // and they are not shown together.
    Image3 = Picture(this, "Image3", QStringLiteral("clown.svg"), {70, 2, 172, 338}, true);
    Image3->setToolTip(QString::fromUtf8("En Rialles, el pallasso que ens fa companyia"));
    Image3->hide();

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setGeometry(16, 16, 273, 150);
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Sunken);

    Bevel2 = new QFrame(Panel1);
    Bevel2->setObjectName(QStringLiteral("Bevel2"));
    Bevel2->setGeometry(8, 16, 40, 41);
    Bevel2->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Bevel2->setCursor(Qt::ArrowCursor);
    // Shares one rectangle with ImageOrdinador, inside Bevel2. Both are created after Bevel2 and
    // so stack above it; one of the pair starts hidden and Timer1Timer alternates them.
    ImageOrella = Picture(Panel1, "ImageOrella", QStringLiteral("ear.svg"), {12, 20, 33, 33}, false);
    ImageOrella->setAccessibleName(QStringLiteral("Orella"));
    ImageOrdinador =
        Picture(Panel1, "ImageOrdinador", QStringLiteral("computer.svg"), {12, 20, 33, 33}, false);
    ImageOrdinador->setAccessibleName(QStringLiteral("Ordinador"));
    ImageOrdinador->hide();

    ProductName = new QLabel(QStringLiteral("Quilmaro"), Panel1);
    ProductName->setObjectName(QStringLiteral("ProductName"));
    ProductName->setGeometry(80, 2, 185, 48);
    ProductName->setAlignment(Qt::AlignCenter);
    ProductName->setWordWrap(true);
    ProductName->setFont(Font("Comic Sans MS", 19, true));
    SetTextColour(ProductName, QColor(0, 0, 255));
    ProductName->setCursor(Qt::PointingHandCursor);
    ProductName->setToolTip(WebAddress());

    Version = new QLabel(QString::fromUtf8("Versió 01 - 13/06/2008"), Panel1);
    Version->setObjectName(QStringLiteral("Version"));
    Version->setGeometry(105, 58, 136, 16);
    Version->setFont(Font("Comic Sans MS", 11, true));
    SetTextColour(Version, Qt::black);
    Version->setCursor(Qt::ArrowCursor);
    Version->adjustSize(); // labels grow to their text, whatever font stood in

    Copyright = new QLabel(QString::fromUtf8("© 2008 Taller Quilmaro"), Panel1);
    Copyright->setObjectName(QStringLiteral("Copyright"));
    Copyright->setGeometry(12, 75, 232, 17);
    Copyright->setFont(Font("Comic Sans MS", 12, false));
    SetTextColour(Copyright, Qt::black);
    Copyright->setCursor(Qt::PointingHandCursor);
    Copyright->setToolTip(WebAddress());
    Copyright->adjustSize();

    Comments = new QLabel(QString::fromUtf8("Les victòries no venen només dels èxits "
                                            "aconseguits, sinó, i sobretot, de les "
                                            "dificultats superades"),
                          Panel1);
    Comments->setObjectName(QStringLiteral("Comments"));
    Comments->setGeometry(16, 94, 233, 52);
    // The motto starts right-aligned; Timer1Timer and CommentsClick later turn it to the left, and
    // nothing here turns it back.
    Comments->setAlignment(Qt::AlignRight | Qt::AlignTop);
    Comments->setWordWrap(true);
    Comments->setFont(Font("Comic Sans MS", 11, true));
    SetTextColour(Comments, QColor(128, 128, 128));
    Comments->setCursor(Qt::PointingHandCursor);

    OKButton = new QPushButton(QStringLiteral("D'acord"), this);
    OKButton->setObjectName(QStringLiteral("OKButton"));
    OKButton->setGeometry(111, 352, 77, 27);
    OKButton->setFont(Font("MS Sans Serif", 11, true));
    OKButton->setCursor(Qt::PointingHandCursor);
    // Return presses this button from elsewhere in the dialog, except where eventFilter uses the
    // key first.
    OKButton->setDefault(true);
    connect(OKButton, &QPushButton::clicked, this, &QDialog::accept);

    Panel2 = new QFrame(this);
    Panel2->setObjectName(QStringLiteral("Panel2"));
    Panel2->setGeometry(16, 180, 273, 161);
    Panel2->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel2->setCursor(Qt::ArrowCursor);

    Image1 = Picture(Panel2, "Image1", QStringLiteral("slide2.svg"), {24, 16, 226, 131}, false);
    Image1->setCursor(Qt::PointingHandCursor);
    Image1->setAccessibleName(QString::fromUtf8("Un so que es torna un clic"));
    Image1->hide();
    // The one slide not hidden here, so the show begins with it. The four slides must keep exactly
    // one unhidden, since Timer1Timer finds its place by looking for it.
    Image2 = Picture(Panel2, "Image2", QStringLiteral("slide1.svg"), {24, 16, 226, 131}, true);
    Image2->setCursor(Qt::PointingHandCursor);
    Image2->setAccessibleName(QString::fromUtf8("Dos polsadors connectats al micròfon"));
    ImageInteligencia =
        Picture(Panel2, "ImageInteligencia", QStringLiteral("slide3.svg"), {0, 0, 273, 161}, true);
    ImageInteligencia->setAccessibleName(QString::fromUtf8("Una idea"));
    ImageInteligencia->hide();
    ImageDedication =
        Picture(Panel2, "ImageDedication", QStringLiteral("slide4.svg"), {24, 16, 226, 131}, true);
    ImageDedication->setAccessibleName(QString::fromUtf8("Per a tothom"));
    ImageDedication->hide();
    Image3->setAccessibleName(QString::fromUtf8("En Rialles, el pallasso"));

    // Created last in Panel2 and as large as the panel, so when shown it covers whichever slide is
    // current. It has no click handler: clicks on it go to the text editor.
    Memo1 = new QPlainTextEdit(Panel2);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    Memo1->setGeometry(0, 0, 273, 161);
    Memo1->setPlainText(QString::fromUtf8(MemoText));
    Memo1->setFont(Font("Comic Sans MS", 13, true));
    QPalette silver = Memo1->palette();
    silver.setColor(QPalette::Base, QColor(192, 192, 192));
    silver.setColor(QPalette::Text, Qt::black);
    Memo1->setPalette(silver);
    Memo1->setAccessibleName(QStringLiteral("Memo1"));
    Memo1->hide();

    // Only configured here; showEvent starts it, so no slides pass before the box is first shown.
    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(3500);
    connect(Timer1, &QTimer::timeout, this, &TAboutBox::Timer1Timer);

    OnClick(Image3, [this] { Image3Click(); });
    OnClick(Panel1, [this] { Panel1Click(); });
    OnClick(Panel2, [this] { Panel2Click(); });
    OnClick(ProductName, [this] { ProductNameClick(); });
    OnClick(Version, [this] { VersionClick(); });
    OnClick(Copyright, [this] { CopyrightClick(); });
    OnClick(Comments, [this] { CommentsClick(); });
    OnClick(Image1, [this] { Image1Click(); });
    OnClick(Image2, [this] { Image2Click(); });
    OnClick(ImageInteligencia, [this] { ImageInteligenciaClick(); });
    OnClick(ImageDedication, [this] { ImageDedicationClick(); });
    // Components without a handler of their own take their clicks all the same.
    OnClick(ImageOrella, {});
    OnClick(ImageOrdinador, {});
    OnClick(Bevel2, {});

    // Follows the order in which the slides appear, Image2 before Image1. Qt skips hidden widgets
    // when tabbing, so of the slides just the current one takes focus.
    setTabOrder(OKButton, ProductName);
    setTabOrder(ProductName, Version);
    setTabOrder(Version, Copyright);
    setTabOrder(Copyright, Comments);
    setTabOrder(Comments, Panel2);
    setTabOrder(Panel2, Image2);
    setTabOrder(Image2, Image1);
    setTabOrder(Image1, ImageInteligencia);
    setTabOrder(ImageInteligencia, ImageDedication);
    setTabOrder(ImageDedication, Image3);

    // Must come after Memo1 is created, because it uses that pointer.
    FormCreate();
}

// Draws the SVG once at its own default size into a pixmap; `place` sets the label's area and does
// not scale the drawing. The label belongs to `parent`, which deletes it.
QLabel* TAboutBox::Picture(QWidget* parent, const char* name, const QString& file, QRect place,
                           bool centred) {
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromLatin1(name));
    QSvgRenderer renderer(QStringLiteral(":/pictures/") + file);
    QImage image(renderer.defaultSize(), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, so it is cleared before the drawing is blended in.
    image.fill(Qt::transparent);
    QPainter painter(&image);
    renderer.render(&painter);
    // Painting has to be finished before the image is turned into a pixmap.
    painter.end();
    label->setPixmap(QPixmap::fromImage(image));
    label->setGeometry(place);
    label->setAlignment(centred ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignTop);
    label->setCursor(Qt::ArrowCursor);
    return label;
}

// An empty handler is still registered: the filter then swallows the widget's clicks, and the
// widget gets no tab focus. Registering a widget again replaces its handler.
void TAboutBox::OnClick(QWidget* widget, std::function<void()> handler) {
    widget->installEventFilter(this);
    if (handler)
        widget->setFocusPolicy(Qt::TabFocus); // keyboard users reach every click target
    // The move comes after the test above, since a moved-from function can no longer be relied on
    // to tell whether it was set.
    clickHandlers_[widget] = std::move(handler);
}

bool TAboutBox::eventFilter(QObject* watched, QEvent* event) {
    const auto found = clickHandlers_.find(watched);
    if (found == clickHandlers_.end())
        return QDialog::eventFilter(watched, event);
    // The cast holds because OnClick puts nothing but widgets into the map.
    const auto* widget = static_cast<QWidget*>(watched);
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    // Qt sends a double click in place of the second press, so without this case the second of two
    // quick clicks would be lost.
    case QEvent::MouseButtonDblClick:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            pressed_ = watched;
        // Consuming the press keeps it from travelling up to the parent; otherwise a press on
        // Bevel2 would also count for Panel1.
        return true;
    // Qt sends the release to the widget that was pressed even when the pointer has left it, hence
    // the rectangle test: press, drag off and release does nothing.
    case QEvent::MouseButtonRelease: {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // A click is a press and a release on the same component, as on any button.
        const bool click = mouse->button() == Qt::LeftButton && pressed_ == watched &&
                           widget->rect().contains(mouse->position().toPoint());
        // Cleared before the handler runs, so no stale press remains while it hides or shows
        // widgets. The release of another button clears it too.
        pressed_ = nullptr;
        if (click && found->second)
            found->second();
        return true;
    }
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Consuming Return here keeps it from also pressing the default OKButton and closing the
        // box.
        if (found->second && (key == Qt::Key_Space || key == Qt::Key_Return ||
                              key == Qt::Key_Enter)) {
            found->second();
            return true;
        }
        // Other keys go on to the widget, so Tab and Escape keep their usual effect.
        return false;
    }
    default:
        return QDialog::eventFilter(watched, event);
    }
}

// Handles presses on the bare box, outside its children. Double clicks arrive here as well,
// because QWidget's default double-click handler calls this method.
void TAboutBox::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton)
        pressed_ = this;
    QDialog::mousePressEvent(event);
}

void TAboutBox::mouseReleaseEvent(QMouseEvent* event) {
    const bool click = event->button() == Qt::LeftButton && pressed_ == this &&
                       rect().contains(event->position().toPoint());
    pressed_ = nullptr;
    if (click)
        FormClick();
    QDialog::mouseReleaseEvent(event);
}

void TAboutBox::FormCreate() { Memo1->setReadOnly(true); }

void TAboutBox::showEvent(QShowEvent* event) {
    // Done before the window appears, so it does not jump. With a free area of 1920 by 1040 at the
    // origin, the centre is (959, 519); less half of 305 by 385, rounded down to (152, 192), the
    // box goes to (807, 327).
    CentreOnFirstShow(*this, placed_);
    QDialog::showEvent(event);
    // FormShow: the slideshow runs, a full interval from now.
    Timer1->start();
    if (OKButton->isVisible())
        OKButton->setFocus();
}

// The timer stops before QDialog::done hides the box and emits its signals, so no slide change
// falls after closing.
void TAboutBox::done(int result) {
    FormClose();
    QDialog::done(result);
}

void TAboutBox::FormClose() { Timer1->stop(); }

// Moves one slide per tick in the order Image2, Image1, ImageInteligencia, ImageDedication and
// back to Image2: four ticks of 3.5 seconds, 14 seconds a round. The else-if chain matters, since
// with separate tests a slide just shown could be hidden again in the same tick.
void TAboutBox::Timer1Timer() {
    // "Shown" is each component's own flag: the box itself may be hidden meanwhile.
    if (!Image1->isHidden()) {
        Image1->hide();
        ImageInteligencia->show();
    } else if (!ImageInteligencia->isHidden()) {
        ImageInteligencia->hide();
        ImageDedication->show();
    } else if (!ImageDedication->isHidden()) {
        ImageDedication->hide();
        Image2->show();
        Comments->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    } else if (!Image2->isHidden()) {
        Image2->hide();
        Image1->show();
    }
    // Runs independently of the slides, and clicks on a slide do not affect it. Without such
    // clicks the pairing repeats: Image2 with the ear, Image1 with the computer, ImageInteligencia
    // with the ear, ImageDedication with the computer.
    if (!ImageOrdinador->isHidden()) {
        ImageOrdinador->hide();
        ImageOrella->show();
    } else {
        ImageOrdinador->show();
        ImageOrella->hide();
    }
}

// Takes the same step as the timer would but does not restart it, so the next slide may stay for
// less than a full interval before the tick moves on.
void TAboutBox::Image2Click() {
    Image2->hide();
    Image1->show();
}

void TAboutBox::Image1Click() {
    Image1->hide();
    ImageInteligencia->show();
}

void TAboutBox::ImageInteligenciaClick() {
    ImageInteligencia->hide();
    ImageDedication->show();
}

// Closes the round like the timer, but leaves the alignment of Comments alone.
void TAboutBox::ImageDedicationClick() {
    ImageDedication->hide();
    Image2->show();
}

// isHidden reads Memo1's own flag. isVisible would also be false while Panel2 is hidden, so the
// toggle would then show the memo every time and never hide it.
void TAboutBox::FormClick() { Memo1->setVisible(Memo1->isHidden()); }

// While the memo is open it covers the panel, so the mouse no longer reaches this; Space or Return
// with Panel2 focused still does, as does a click on the bare box.
void TAboutBox::Panel2Click() { Memo1->setVisible(Memo1->isHidden()); }

// Hiding the panels leaves their children's own flags untouched, so the timer goes on changing
// slides behind Image3.
void TAboutBox::Panel1Click() {
    Panel1->hide();
    Panel2->hide();
    Image3->show();
}

void TAboutBox::VersionClick() { Panel1Click(); }

// Brings back the panels with whichever slide, small picture and memo state are current by now.
void TAboutBox::Image3Click() {
    Image3->hide();
    Panel1->show();
    Panel2->show();
}

// The new text stays for the life of the box, and further clicks set the same text again.
void TAboutBox::CommentsClick() {
    Comments->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Comments->setText(QString::fromUtf8(
        "Fet pel Taller Quilmaro amb una escola d'educació especial"));
}

// A replacement for OpenWebPage must not be empty, since calling an empty std::function throws.
void TAboutBox::ProductNameClick() { OpenWebPage(WebAddress()); }

void TAboutBox::CopyrightClick() { OpenWebPage(WebAddress()); }
