#pragma once

#include <QDialog>

class QLabel;
class QFrame;
class QPushButton;
class QTextEdit;
class QTimer;

// The about box, also the start-up splash: name, version, credit, motto, a slideshow of
// four pictures and two small pictures taking turns, a hidden text panel and a hidden
// third picture. Created once; its state lasts from one showing to the next.
class TAboutBox : public QDialog {
    Q_OBJECT

public:
    explicit TAboutBox(QWidget* parent = nullptr);

    // Components, named as their objectName; those the start-up splash uses first.
    QPushButton* OKButton = nullptr;
    QTimer* Timer1 = nullptr;
};
