/*
 * Constructs the abstract volume access's QObject base with the given parent.
 */
#include "udiskaccess.h"

UdiskAccess::UdiskAccess(QObject *parent)
    : QObject(parent)
{
}
