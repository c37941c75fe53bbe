// What the bundler hands the page for its own files: a picture's URL, a text file's contents.
declare module "*.png" {
  const url: string;
  export default url;
}
declare module "*?raw" {
  const text: string;
  export default text;
}
