// Every accessor of the settings store.
#pragma once

#include <win/windows.h>

#include <settings/devmode.h>
#include <settings/output_settings.h>
#include <settings/printer_key.h>
#include <settings/passwords.h>
#include <settings/registry_settings.h>
#include <settings/saveas_options.h>
#include <settings/settings_writer.h>
#include <settings/upload_settings.h>
