// The bench's one kind of message: text, an "&Ok" button, no icon, centred on
// the screen and captioned with the application title. Returns when closed.
#pragma once

class QString;
class QWidget;

void showMessage(QWidget *parent, const QString &text);
