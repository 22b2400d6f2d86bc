#pragma once

#include "clioptions.h"
#include "protocol/lensrecord.h"
#include "session/offersource.h"
#include "session/updatesession.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QNetworkReply>
#include <QObject>

class DeviceFirmwareProcess;
class ServerOffers;
class Terminal;

// lens-update list and check: the lenses found, and for check what the
// server offers each of them and how that stands to the lens's version.
class LensReport : public QObject
{
    Q_OBJECT

public:
    LensReport(const CliOptions &options, Terminal *terminal, QObject *parent = nullptr);

    void run(const QList<LensRecord> &lenses, int hidCount);

    static QString linkName(const LensRecord &lens);
    // Why the server was not reached, in plain words; empty for an error
    // above the connection (an HTTP status).
    static QString unreachableText(QNetworkReply::NetworkError error);
    // What the server did wrong when it answered at all (client may be
    // null), else why it was not reached: the line below the sentence.
    static QString serverFailure(const DeviceFirmwareProcess *client, QNetworkReply::NetworkError error);
    // {"lenses": [...], "hidLensesAttached": n}, as list and check print it.
    static QJsonObject listObject(const QJsonArray &lenses, int hidCount);
    // The object as printed by --json, with its schema version.
    static QString jsonText(QJsonObject root);
    QString describe(const LensRecord &lens) const;
    QJsonObject lensJson(const LensRecord &lens) const;

signals:
    void finished(int exitCode);

private:
    // The server's answer for one lens.
    struct Answer
    {
        bool answered = false;
        OfferSource::Offer offer;
        UpdateSession::Fault fault = UpdateSession::None;
        QString sentence; // what failed, as update says it
        QString detail; // why, on the line below
    };

    void runList();
    void runCheck();
    void queryNext();
    void startQuery(const LensRecord &lens);
    void onOffered(const OfferSource::Offer &offer);
    void onOfferFailed(OfferSource::Failure failure);
    ServerOffers *serverOffers();
    QString comparisonText(const QString &latest, const QString &installed) const;

    CliOptions m_options;
    Terminal *m_terminal;
    QList<LensRecord> m_lenses;
    int m_hidCount = 0;
    DeviceFirmwareProcess *m_client = nullptr;
    ServerOffers *m_offers = nullptr; // asked about one lens after the other
    QList<LensRecord> m_queue;
    QJsonArray m_checkResults;
    int m_checkExit = 0;
    bool m_networkFailed = false;
    bool m_updateAvailable = false; // some lens has a newer firmware on offer
    QNetworkReply::NetworkError m_networkError = QNetworkReply::NoError;
    LensRecord m_current;
    Answer m_answer;
};
