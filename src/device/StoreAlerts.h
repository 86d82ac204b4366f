#pragma once

// The store's one alert and those waiting behind it, with what the connections of iPods mended
// (MendNotice). What a connection mended is never replaced: alerts that come while it shows wait
// behind it, and it waits behind an alert already shown. Notices are put in words when they are
// shown, in the language stored then.

#include "device/IPodDevice.h"
#include "library/MendNotice.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <deque>
#include <optional>
#include <variant>

class StoreAlerts : public QObject {
    Q_OBJECT

public:
    explicit StoreAlerts(QObject* parent = nullptr);

    const std::optional<QString>& alert() const { return alert_; }
    // An alert to show or queue; none dismisses the one shown, which brings up the next one
    // waiting, if any.
    void setAlert(const std::optional<QString>& alert);

    // What a read of the device's library brought back, kept until a snapshot of it is shown
    // (the read's own may be dropped).
    void keepMendNotices(const IPodDevice::ID& id, const QList<MendNotice>& notices);
    // A snapshot of the device is shown: what was kept for it is told, in one alert.
    void tellMendNotices(const IPodDevice::ID& id);

Q_SIGNALS:
    void alertChanged();

private:
    // mended: whether it tells what a connection mended.
    void show(const std::optional<QString>& alert, bool mended);

    std::optional<QString> alert_;
    bool tellsMends = false;
    // Alerts behind the one shown: a text, or notices put in words when their turn comes.
    std::deque<std::variant<QString, QList<MendNotice>>> waiting;
    // Notices of reads not applied yet, by device.
    QHash<IPodDevice::ID, QList<MendNotice>> untold;
};
