#pragma once
// The simulated device's messaging side: a node on the node port and the control
// application (158) that answers logins (2007) and apply notices (2009).

#include "sim_options.h"

#include <QByteArray>
#include <QString>

namespace sim {

class DeviceFiles;

// Starts the platform, listens on options.nodePort and creates application 158.
bool startDeviceNode(const SimOptions &options, const QByteArray &password, DeviceFiles &files,
                     QString &error);
void stopDeviceNode();

} // namespace sim
