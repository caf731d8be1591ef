// The drum picture on the canvas `cv`. Nothing is drawn yet.

// Starts the picture's loop, once the first preset has loaded.
function startPicture() {
}
