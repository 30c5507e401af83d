// placeholder so that the library has a source until the store lands
