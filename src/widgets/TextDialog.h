#pragma once

#include <QDialog>
#include <QString>

class QLabel;

// The scrollable text window of the About menu: the whole text of a file of the resource
// directory, without its trailing white space. The caller runs it modal.
class TextDialog : public QDialog
{
    Q_OBJECT

public:
    // Throws std::runtime_error when the file cannot be read.
    TextDialog(const QString &title, const QString &text_file, QWidget *parent = nullptr);

    QLabel *label() const { return m_label; }

    // The file's text (platform default encoding) with trailing blanks, tabs and line breaks
    // removed. Throws std::runtime_error naming the file when it cannot be read.
    static QString read_text(const QString &path);

private:
    QLabel *m_label = nullptr;
};
