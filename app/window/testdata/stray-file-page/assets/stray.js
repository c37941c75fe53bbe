export const loadedByAWayTheScanDoesNotSee = 1;
