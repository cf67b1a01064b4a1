#pragma once

class QImage;

// Turns the picture, in place, into a 24-bit device-independent bitmap: QImage's
// Format_BGR888, whose rows are blue-green-red bytes padded to a multiple of 4 bytes
// (writers emit them bottom-up). Width, height and picture stay; a picture with alpha
// becomes what it shows over black. A picture already in that form is left as it is.
void MakeDib24(QImage& image);

// Module start-up and shutdown: nothing to set up or release.
void Pixe2_Startup();
void Pixe2_Shutdown();
