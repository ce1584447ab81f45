/*
 * Shows a resource file's text in a scrolling label. The constructor reads the file through
 * read_text before making any child widget, so a failed read throws first.
 */
#include "TextDialog.h"

#include "common/ResourcePath.h"

#include <QFile>
#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <stdexcept>

TextDialog::TextDialog(const QString &title, const QString &text_file, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(title);
    const QString text = read_text(resource_path(text_file));

    m_label = new QLabel(text);
    m_label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_label->setStyleSheet(QStringLiteral("padding :8px"));

    auto *scroll = new QScrollArea;
    scroll->setStyleSheet(QStringLiteral("QScrollArea::item {border: none;}"));
    // setWidget makes the scroll area own the label, and the layout on this dialog parents the
    // scroll area.
    scroll->setWidget(m_label);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(scroll);
    setMinimumWidth(500);
}

QString TextDialog::read_text(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error(
            QStringLiteral("Cannot read %1: %2").arg(path, file.errorString()).toStdString());
    }
    QString text = QString::fromLocal8Bit(file.readAll());
    // Scans back from the end so only trailing white space goes: "ab \n\n" becomes "ab", and
    // all-blank text becomes empty.
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace())
        --end;
    text.truncate(end);
    return text;
}
