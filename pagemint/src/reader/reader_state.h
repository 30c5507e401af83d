// The reader's own state inside a document object. The reader fills this in.
#pragma once

struct ReaderState {};
