// The frame's mask-editor overlay: shown while an editor is asked for and its picture is the
// active one; another picture makes a new editor. Closing clears the request; saving raises the
// mask version, so the previews and the mask status follow.
import { useShared, useStore } from "../../state/hooks";
import { MaskEditor } from "./MaskEditor";

export function MaskEditorOverlay() {
  const store = useStore();
  const request = useShared((s) => s.maskEditor);
  const active = useShared((s) => s.active);
  const pictures = useShared((s) => s.pictures);
  if (!request || request.path !== active) return null;
  const item = pictures.find((p) => p.path === request.path);
  if (!item) return null;
  return (
    <MaskEditor
      key={item.path}

      item={item}
      initialTool={request.tool}
      initialSizePct={request.sizePct}
      onClose={() => store.set({ maskEditor: null })}
      onSaved={() => store.set({ maskVersion: store.get().maskVersion + 1 })}
    />
  );
}
