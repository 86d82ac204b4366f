/*
 * Holds the one alert shown and a queue behind it, where each entry is a text or a device's kept
 * mend notices that are worded only when their turn comes; while a mend alert shows, new alerts
 * queue instead of replacing it.
 */
#include "device/StoreAlerts.h"

#include "platform/AppLanguage.h"

#include <QStringList>

#include <utility>

namespace {

QString mendAlert(const QList<MendNotice>& notices) {
    const AppLanguage language = AppLanguages::stored();
    QStringList lines;
    for (const MendNotice& notice : notices)
        lines.append(notice.text(language));
    return lines.join(u'\n');
}

} // namespace

StoreAlerts::StoreAlerts(QObject* parent)
    : QObject(parent) {
}

void StoreAlerts::setAlert(const std::optional<QString>& alert) {
    if (alert && tellsMends) {
        waiting.emplace_back(*alert);
        return;
    }
    // A plain alert is replaced by a new one, and a dismissal with nothing queued clears the
    // alert.
    if (alert || waiting.empty()) {
        show(alert, false);
        return;
    }
    // Dismissed: the next one waiting comes up.
    const std::variant<QString, QList<MendNotice>> next = std::move(waiting.front());
    waiting.pop_front();
    if (const QString* text = std::get_if<QString>(&next))
        show(*text, false);
    else
        show(mendAlert(std::get<QList<MendNotice>>(next)), true);
}

void StoreAlerts::keepMendNotices(const IPodDevice::ID& id, const QList<MendNotice>& notices) {
    untold[id] += notices;
}

void StoreAlerts::tellMendNotices(const IPodDevice::ID& id) {
    // take removes the device's entry, so its notices are told once.
    const QList<MendNotice> notices = untold.take(id);
    if (notices.isEmpty())
        return;
    if (alert_) {
        waiting.emplace_back(notices);
        return;
    }
    show(mendAlert(notices), true);
}

void StoreAlerts::show(const std::optional<QString>& alert, bool mended) {
    alert_ = alert;
    tellsMends = alert && mended;
    Q_EMIT alertChanged();
}
