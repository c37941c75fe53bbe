// The product's and its maker's names as the frame and the about block show them; never translated.
export const PRODUCT = "RW Lumeto";
export const MAKER = "RW Brightel";
