#pragma once
// The simulated device's messaging side: a node on the node port and the control
// application (158) that answers logins (2007) and apply notices (2009).

#include "sim_options.h"

#include <QByteArray>
#include <QString>

namespace sim {

class DeviceFiles;

// Starts the platform, listens on options.nodePort and creates application 158.
// `boundPort` is the port actually listened on.
bool startDeviceNode(const SimOptions &options, const QByteArray &password, DeviceFiles &files,
                     int &boundPort, QString &error);
void stopDeviceNode();

} // namespace sim
