#pragma once

#include "protocol/sha256.h"

#include <QByteArray>
#include <QNetworkReply>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

class DesktopConnectivity;
class QJsonObject;
class QNetworkAccessManager;
class QTimer;

// The program's only HTTP(S) client: asks the firmware server for the latest
// firmware of a lens, keeps the reply's fields, downloads the lens picture and
// the firmware image, and probes whether the internet is reachable.
//
// Everything runs on the thread that owns the object (the GUI thread).
class DeviceFirmwareProcess : public QObject
{
    Q_OBJECT

public:
    enum GetServerMsg {
        InfoReceived = 1,
        ReplyParseError = 2,
        ReplyRejected = 3,
        PictureReceived = 4,
        PictureEmpty = 5,
        FirmwareReceived = 6,
        FirmwareEmpty = 7,
    };
    Q_ENUM(GetServerMsg)

    // Where the client talks to. The built-in values come from the build
    // settings LENS_SERVER_ORIGIN and LENS_PROBE_URL; tests and tools hand
    // in their own.
    struct Endpoints
    {
        QString origin; // scheme, host and port, e.g. "https://127.0.0.1:8443"
        QUrl probeUrl; // fetched on every probe tick
        int probeIntervalMs = 8000;
        // The desktop's connectivity (NetworkManager) stands in for the
        // probe where it is known; the built-in endpoints ask for it.
        bool askDesktop = false;
        int queryTimeoutMs = 15000; // inactivity limit of queries and probes
        int downloadTimeoutMs = 60000; // inactivity limit of the two downloads
        // Whole-request limits that bytes arriving do not push back: a query
        // or a probe ends by queryDeadlineMs; a download by
        // downloadDeadlineMs plus the time its announced size takes at
        // slowestBytesPerSecond.
        int queryDeadlineMs = 30000;
        int downloadDeadlineMs = 60000;
        qint64 slowestBytesPerSecond = 32 * 1024;
        // Bodies announced or received beyond these are abandoned; a probe
        // has seen enough after maxProbeBytes.
        qint64 maxFirmwareBytes = 16 * 1024 * 1024;
        qint64 maxPictureBytes = 8 * 1024 * 1024;
        qint64 maxQueryBytes = 64 * 1024;
        qint64 maxProbeBytes = 4 * 1024;
        // Nothing is fetched with a reply; downloadFirmware() fetches the
        // image once the caller has decided to use it (lens-update).
        bool fetchOnRequest = false;
    };

    // Uses builtInEndpoints().
    explicit DeviceFirmwareProcess(QObject *parent = nullptr);
    explicit DeviceFirmwareProcess(const Endpoints &endpoints, QObject *parent = nullptr);
    ~DeviceFirmwareProcess() override;

    // The compiled-in endpoints.
    static Endpoints builtInEndpoints();
    // Shortens the deadlines of builtInEndpoints() from now on (0: as built),
    // so that a test of a whole program need not wait them out.
    static void setBuiltInDeadlines(int queryDeadlineMs, int downloadDeadlineMs);

    // The last reachability reported by networkConnectStatus(), shared by all
    // instances for the life of the process; starts as true.
    static bool lastReportedReachability();
    // Puts the shared flag back to reachable (for tests).
    static void resetReachability();

    Endpoints endpoints() const;
    QString baseUrl() const;

    // Whether the caller needs to know the reachability now (the window:
    // while it shows a lens and no update runs). Where the desktop does not
    // know it, the probe runs only while wanted; true at first.
    void setProbeWanted(bool wanted);

    void requestLatestFirmware(const QString &model, const QString &serialNumber, const QString &version);
    // Fetches the image of the last reply, unless it is being or has been
    // fetched already.
    void downloadFirmware();
    // Ends the running query and both downloads and forgets the reply and
    // its bytes: nothing fetched before arrives after this.
    void clearDeviceInfo();
    // Ends all network work for good, also done by the destructor: every
    // reply (query, downloads, probes) aborted and deleted without being
    // reported, the probe stopped, the access manager and its network
    // thread gone. Not to be called from a handler of this object's signals.
    void shutdown();

    QString vendor() const;
    QString model() const;
    QString nickname() const;
    QString pictureUrl() const;
    QString firmwareUrl() const;
    QByteArray pictureData() const;
    QByteArray firmwareData() const;
    // Lower-case hex SHA-256 of firmwareData(), computed once as it arrived.
    QString firmwareSha256() const;
    QString latestVersion() const;
    QString cameraVersion() const;
    // The size and lower-case SHA-256 the reply announced for the firmware
    // image; -1 and empty when it announced none.
    qint64 expectedFirmwareSize() const;
    QString expectedFirmwareSha256() const;
    // Why the last firmware download was refused when the reason is worth
    // telling (an image that does not match the announced size or SHA-256,
    // or an announcement that cannot be read); set before FirmwareEmpty,
    // empty otherwise. Cleared by the next reply and clearDeviceInfo().
    QString firmwareFailure() const;
    // Why the last latest-version query is of no use although a server may
    // have answered (a reply too large or too slow, an HTTP error other than
    // the server's "no such model" answer, a reply without a version); set
    // before getServerMessage() reports ReplyParseError or ReplyRejected,
    // empty otherwise.
    QString queryFailure() const;

    // Converts the stored release notes from HTML to plain text, keeps the
    // plain text and returns it.
    QString releaseNotes();

    // Model name in the header of the downloaded firmware image; "error -1"
    // when the image is too short to hold a header.
    QString firmwareImageModelName() const;
    // The same for any image, with the nickname that selects the header
    // layout: ImageHeader::modelName(), under the name callers know.
    static QString imageModelName(const QByteArray &image, const QString &nickname);
    // Reads the optional "sha256" (kept in lower case, else empty) and
    // "size" (else FirmwareChecksum::noSize) of a reply's data; returns
    // nothing or the sentence that refuses the announcement.
    static QString readAnnouncement(const QJsonObject &data, QString *sha256, qint64 *size);

    // What a reply to the latest-version query says, from its HTTP status
    // (0: none) and body alone.
    struct QueryReply
    {
        GetServerMsg outcome = ReplyParseError; // InfoReceived, ReplyParseError or ReplyRejected
        QString failure; // the server's fault in words, when it is one
        QString why; // for the log
        QString vendor, model, nickname, img, dat, version, cameraVersion, content;
        QString expectedSha256;
        qint64 expectedSize = -1;
        QString announcementFailure; // from readAnnouncement()
    };
    static QueryReply readQueryReply(int httpStatus, const QByteArray &body);
    // Release notes in HTML as plain text.
    static QString plainText(const QString &html);

signals:
    void hasDeviceMessage();
    void fileDownloadProcess(qint64 bytesReceived, qint64 bytesTotal);
    void devicePictureFinished();
    void deviceFirmwareFinished();
    void networkConnectStatus(bool reachable);
    void getServerMessage(DeviceFirmwareProcess::GetServerMsg message);
    // The latest-version query failed on the way (before getServerMessage
    // reports the outcome): lets a caller tell an unreachable server from a
    // server that answered.
    void queryFailed(QNetworkReply::NetworkError error);

private slots:
    void deviceInformationHandle();
    void replyError(QNetworkReply::NetworkError error);
    void onTimerTimeout();

private:
    enum class Download { Picture, Firmware };

    void startDownload(Download kind, const QString &url);
    void downloadFinished(Download kind, QNetworkReply *reply);
    void probeFinished(QNetworkReply *reply);
    // Starts or stops the probe as the desktop and the caller need it.
    void updateProbe();
    void reportReachability(bool reachable);
    void abandon(QPointer<QNetworkReply> &reply);
    // Reports a download as empty without fetching it, after the reply's
    // own signals, as a download would be.
    void reportEmptyLater(Download kind);
    // The deadline of a download of `bytes` (unknown: -1).
    int downloadDeadline(qint64 bytes) const;
    // Why a reply that a guard ended is unusable, in words.
    static QString guardFailure(const QNetworkReply *reply);
    // Moves what the firmware reply holds into the image's one buffer.
    void takeFirmwareBytes(QNetworkReply *reply);

    QString m_baseUrl;
    QNetworkAccessManager *m_manager = nullptr;
    QPointer<QNetworkReply> m_reply;
    QString m_vendor;
    QString m_model;
    QString m_nickname;
    QString m_img;
    QString m_dat;
    // Set until a reply arrives and once its image is asked for.
    bool m_firmwareRequested = true;
    QString m_version;
    QString m_cameraVersion;
    QString m_content;
    QByteArray m_pictureData;
    QByteArray m_firmwareData;
    QString m_firmwareSha256;
    // The image as it comes in, reserved from the size the reply names.
    QByteArray m_firmwareBuffer;
    Sha256 m_firmwareHash;
    QTimer *m_probeTimer = nullptr;
    DesktopConnectivity *m_desktop = nullptr;
    bool m_probeWanted = true;
    qint64 m_expectedSize = -1;
    QString m_expectedSha256;
    QString m_firmwareFailure;
    QString m_queryFailure;
    // A request was made: the manager has a network thread to wait for.
    bool m_managerUsed = false;

    Endpoints m_endpoints;
    // Downloads of the latest successful reply; earlier ones are abandoned.
    QPointer<QNetworkReply> m_pictureReply;
    QPointer<QNetworkReply> m_firmwareReply;
    // Counts clearDeviceInfo() calls, so that nothing deferred outlives one.
    // Counts forgotten offers, so that nothing deferred outlives one.
    quint64 m_generation = 0;
};
