#pragma once

#include "session/offersource.h"

#include <QNetworkReply>

class DeviceFirmwareProcess;

// Offers from the firmware server, through the program's one HTTP client
// (not owned: the window also shows its picture).
class ServerOffers : public OfferSource
{
    Q_OBJECT

public:
    explicit ServerOffers(DeviceFirmwareProcess *client, QObject *parent = nullptr);

    void request(const LensRecord &lens) override;
    void forget() override;
    void fetchImage() override;
    bool fetchesOnRequest() const override;

private:
    DeviceFirmwareProcess *m_client;
    QNetworkReply::NetworkError m_error = QNetworkReply::NoError;
    bool m_asked = false;
};
