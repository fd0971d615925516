#pragma once

#include <QDialog>
#include <QString>

#include <functional>
#include <map>

class QLabel;
class QFrame;
class QPlainTextEdit;
class QPushButton;
class QTimer;

// The about box, also the start-up splash: name, version, credit, motto, a slideshow of
// four pictures and two small pictures taking turns, a hidden text panel and a hidden
// third picture. Created once; its state lasts from one showing to the next.
// Where the README lies for a program in `executableDir`: `sourceDir`/README.md for a
// program run from inside `buildDir` (the build tree), else the installed copy at
// `executableDir`/`docFromBin`/README.md. A file URL.
QString DocumentationAddress(const QString& executableDir, const QString& buildDir,
                             const QString& sourceDir, const QString& docFromBin);

class TAboutBox : public QDialog {
    Q_OBJECT

public:
    explicit TAboutBox(QWidget* parent = nullptr);

    // The maker's web page, opened by the program's name and by the credit line. The
    // project has no public home page, so it is the README installed with the program.
    static QString WebAddress();

    // Components, named as their objectName; those the start-up splash uses first.
    QPushButton* OKButton = nullptr;
    QTimer* Timer1 = nullptr;

    QLabel* Image3 = nullptr;
    QFrame* Panel1 = nullptr;
    QLabel* ImageOrella = nullptr;
    QLabel* ImageOrdinador = nullptr;
    QFrame* Bevel2 = nullptr;
    QLabel* ProductName = nullptr;
    QLabel* Version = nullptr;
    QLabel* Copyright = nullptr;
    QLabel* Comments = nullptr;
    QFrame* Panel2 = nullptr;
    QLabel* Image1 = nullptr;
    QLabel* Image2 = nullptr;
    QLabel* ImageInteligencia = nullptr;
    QLabel* ImageDedication = nullptr;
    QPlainTextEdit* Memo1 = nullptr;

    // Opens web addresses; QDesktopServices::openUrl unless replaced (tests).
    std::function<void(const QString&)> OpenWebPage;

public slots:
    void Timer1Timer();
    void Image2Click();
    void Image1Click();
    void ImageInteligenciaClick();
    void ImageDedicationClick();
    void FormClick();
    void Panel2Click();
    void Panel1Click();
    void VersionClick();
    void Image3Click();
    void CommentsClick();
    void ProductNameClick();
    void CopyrightClick();

public:
    void done(int result) override;  // every way of closing runs FormClose

protected:
    void showEvent(QShowEvent* event) override;     // FormShow
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void FormCreate();
    void FormClose();
    QLabel* Picture(QWidget* parent, const char* name, const QString& file, QRect place,
                    bool centred);
    // Makes `widget` run `handler` when clicked, or Return/Space while it has the focus.
    void OnClick(QWidget* widget, std::function<void()> handler);

    std::map<QObject*, std::function<void()>> clickHandlers_;
    QObject* pressed_ = nullptr;
    bool placed_ = false;
};
