// The explorer UI framework: everything a provider library builds on.
#pragma once

#include "ui/framework/com_ptr.h"
#include "ui/framework/commands.h"
#include "ui/framework/cqvim.h"
#include "ui/framework/data_transfer.h"
#include "ui/framework/item_class.h"
#include "ui/framework/item_info.h"
#include "ui/framework/item_ui.h"
#include "ui/framework/live_objects.h"
#include "ui/framework/menus.h"
#include "ui/framework/provider.h"
#include "ui/framework/qvim_enum.h"
#include "ui/framework/resources.h"
#include "ui/framework/wizard.h"
#include "ui/framework/yx_interfaces.h"
#include "ui/framework/yx_records.h"
#include "ui/framework/yxs_walk.h"
