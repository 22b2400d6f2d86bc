#pragma once

#include "offersource.h"

// An image read from a file, offered for whatever lens asks, with the
// version the user says it holds. The server is not asked.
class FileOffer : public OfferSource
{
    Q_OBJECT

public:
    // sha256: the image's, when the caller has computed it already;
    // otherwise it is computed here, once.
    FileOffer(const QString &path, const QByteArray &image, const QString &version,
        const QString &sha256 = QString(), QObject *parent = nullptr);

    void request(const LensRecord &lens) override;
    void forget() override;

private:
    QString m_path;
    QByteArray m_image;
    QString m_sha256;
    QString m_version;
    quint64 m_generation = 0;
};
