#pragma once
// Public part of the task extension: extended log, extended instance, tasks and their
// managers, and the extension's debug commands.
#include "ext_log.h"
#include "task.h"
#include "task_manager.h"
#include "task_timer.h"
#include "inst_ext.h"
#include "ext_commands.h"
