/*
 * Supplies the view of the real PC; the interfaces are read afresh on each call, so adapters that
 * appear later are seen without a new view.
 */
#include "race/racenetworkview.h"

namespace velarc {

RaceNetworkView RaceNetworkView::system()
{
    RaceNetworkView view;
    view.interfaces = [] {
        QList<RaceNetworkInterface> out;
        const QList<QNetworkInterface> all = QNetworkInterface::allInterfaces();
        for (const QNetworkInterface &i : all)
            out.append({i.flags(), i.addressEntries()});
        return out;
    };
    view.isLoopback = [](const QHostAddress &a) { return a.isLoopback(); };
    return view;
}

} // namespace velarc
