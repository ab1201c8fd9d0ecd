#pragma once
// libhux public header: every exported function and shared record of the messaging
// platform and its task extension. Users include only this file.
#include "hux_api.h"
#include "hux_types.h"
#include "os_layer.h"
#include "message.h"
#include "mem_pool.h"
#include "instance.h"
#include "app.h"
#include "ztemplate.h"
#include "timer.h"
#include "compress.h"
#include "log.h"
#include "codeset.h"
#include "node.h"
#include "dispatch.h"
#include "hux_init.h"
