/*
 * Constructs the abstract offer source's QObject base with the given parent.
 */
#include "offersource.h"

OfferSource::OfferSource(QObject *parent)
    : QObject(parent)
{
}
