#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class QSocketNotifier;

// Lines of standard input, one command each, delivered as they arrive. At end of input the
// simulator keeps running; it only stops listening.
class ControlInput : public QObject
{
    Q_OBJECT

public:
    explicit ControlInput(QObject *parent = nullptr);
    ~ControlInput() override;

Q_SIGNALS:
    void lineReceived(const QString &line);

private:
    void readInput();

    std::unique_ptr<QSocketNotifier> m_notifier;
    QByteArray m_partial;
};
