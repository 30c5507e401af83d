/* A resource-only module: its templates, strings and icons are in the ".rsrc" section that the
   build adds; there is nothing to run. */
